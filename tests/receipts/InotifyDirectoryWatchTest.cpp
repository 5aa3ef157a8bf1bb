// The platform's watch of a folder: what ends a wait for changes, on a real
// temporary folder.

#include "receipts/InotifyDirectoryWatch.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/ReceiptFolder.h"

namespace {

using namespace receipt_test;

// Its own folder opened (a sync of it, a listing), a subfolder made, a file
// opened and read: none of it is a change to hand out, so the wait goes on
// until its time-out. A file written and closed ends it.
TEST(InotifyDirectoryWatchTest, OnlyAFileCompletedEndsAWaitBeforeItsTimeOut) {
    TempFolder temp;
    const fs::path folder = temp.make("in");
    writeFile(folder / "old.txt", "old");
    InotifyDirectoryWatch watch;
    ASSERT_TRUE(watch.open(folder));

    DIR* listing = ::opendir(folder.c_str());
    ASSERT_NE(listing, nullptr);
    while (::readdir(listing) != nullptr) {
    }
    ::closedir(listing);
    fs::create_directory(folder / "sub");
    EXPECT_EQ(readFile(folder / "old.txt"), "old");
    constexpr auto kTimeOut = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    DirectoryWatch::Batch batch = watch.read(static_cast<int>(kTimeOut.count()));
    EXPECT_GE(std::chrono::steady_clock::now() - start, kTimeOut);
    EXPECT_EQ(batch.outcome, DirectoryWatch::Outcome::Changes);
    EXPECT_TRUE(batch.names.empty());

    writeFile(folder / "bon.txt", kFiscalReceipt);
    batch = watch.read(20000);
    EXPECT_EQ(batch.outcome, DirectoryWatch::Outcome::Changes);
    EXPECT_EQ(batch.names, std::vector<std::string>{"bon.txt"});
}

}  // namespace
