// A printed file is removed only while its name still names it.

#include "intake/NamedFileRemoval.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <iterator>
#include <string>

#include "support/ReceiptFolder.h"

namespace {

using namespace receipt_test;
using Result = NamedFileRemoval::Result;

TEST(NamedFileRemovalTest, RemovesOrMovesThePrintedFileAndNoOtherUnderItsName) {
    struct Row {
        const char* what;
        bool replaced;  // another file took the name after the print
        Result expected;
    };
    for (const bool moving : {false, true}) {
        for (const Row& row : {Row{"the printed file", false, Result::Removed},
                               Row{"another file under the name", true, Result::Replaced}}) {
            SCOPED_TRACE(std::string(moving ? "moved: " : "removed: ") + row.what);
            TempFolder folder;
            const fs::path in = folder.make("in");
            const fs::path done = folder.make("in/ok");
            writeFile(in / "bon.txt", kFiscalReceipt);
            writeFile(done / "bon.txt", "an earlier copy");
            struct stat printed {};
            ASSERT_EQ(::lstat((in / "bon.txt").c_str(), &printed), 0);
            if (row.replaced) {
                writeFile(folder.root() / "new.txt", kNonFiscalReceipt);
                fs::rename(folder.root() / "new.txt", in / "bon.txt");
            }
            int error = 0;
            EXPECT_EQ(moving ? NamedFileRemoval::move(in / "bon.txt", done / "bon.txt",
                                                      printed.st_dev, printed.st_ino, error)
                             : NamedFileRemoval::remove(in / "bon.txt", printed.st_dev,
                                                        printed.st_ino, error),
                      row.expected);
            if (row.replaced) {
                EXPECT_EQ(readFile(in / "bon.txt"), kNonFiscalReceipt);
            }
            EXPECT_EQ(readFile(done / "bon.txt"),
                      moving && !row.replaced ? kFiscalReceipt : "an earlier copy");
            // Nothing is left under a private name.
            for (const auto& entry : fs::directory_iterator(in)) {
                EXPECT_FALSE(NamedFileRemoval::isPrivateName(entry.path().filename().string()));
            }
            EXPECT_EQ(fs::exists(in / "bon.txt"), row.replaced);
        }
    }
}

// A move that cannot be made (its folder is gone) leaves the file under its
// name, with the system's error.
TEST(NamedFileRemovalTest, AFailedMoveLeavesTheFileUnderItsName) {
    TempFolder folder;
    const fs::path in = folder.make("in");
    writeFile(in / "bon.txt", kFiscalReceipt);
    struct stat printed {};
    ASSERT_EQ(::lstat((in / "bon.txt").c_str(), &printed), 0);
    int error = 0;
    EXPECT_EQ(NamedFileRemoval::move(in / "bon.txt", in / "missing" / "bon.txt", printed.st_dev,
                                     printed.st_ino, error),
              Result::Failed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(readFile(in / "bon.txt"), kFiscalReceipt);
    EXPECT_EQ(std::distance(fs::directory_iterator(in), fs::directory_iterator()), 1);
}

TEST(NamedFileRemovalTest, AMissingFileFailsWithTheSystemsError) {
    TempFolder folder;
    int error = 0;
    EXPECT_EQ(NamedFileRemoval::remove(folder.root() / "lipsa.txt", 1, 1, error), Result::Failed);
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
