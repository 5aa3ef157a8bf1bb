// Printed files that left their folders: the record may forget them once
// the folders are synced, each once for all; a sync that fails is tried
// again later and later and told once. Real folders, the clock scripted.

#include "intake/LeavingFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "support/ReceiptFolder.h"
#include "support/RecordingDiskCalls.h"

namespace {

using namespace receipt_test;
using namespace std::chrono_literals;
using Identity = PrintedFileJournal::FileIdentity;

Identity identity(const std::string& path) {
    Identity file;
    file.path = path;
    return file;
}

std::vector<std::string> paths(const LeavingFiles::Synced& synced) {
    std::vector<std::string> result;
    for (const Identity& file : synced.files) {
        result.push_back(file.path);
    }
    return result;
}

TEST(LeavingFilesTest, EachFolderIsSyncedOnceForAllAndAFailureWaitsLongerEachTime) {
    TempFolder temp;
    const fs::path in = temp.make("in");
    const fs::path ok = temp.make("BonOK");
    RecordingDiskCalls calls;
    calls.refusedError = EIO;
    bool refusing = true;
    calls.refuse = [&](const RecordingDiskCalls::Call& call) {
        return refusing && call.from == ok;
    };
    std::chrono::steady_clock::time_point now{};
    LeavingFiles leaving(calls, nullptr, [&] { return now; });
    leaving.left(identity("removed-1"), {in});
    leaving.left(identity("moved"), {ok, in});
    leaving.left(identity("removed-2"), {in});

    LeavingFiles::Synced synced = leaving.sync();
    EXPECT_EQ(paths(synced), (std::vector<std::string>{"removed-1", "removed-2"}));
    EXPECT_EQ(calls.calls().size(), 2u) << calls.shown();
    EXPECT_TRUE(synced.firstFailure);
    EXPECT_EQ(synced.failedFolder, ok);
    EXPECT_EQ(synced.error, EIO);

    // Tried again after a second, then after two more; told only once.
    for (const auto wait : {1s, 2s}) {
        SCOPED_TRACE(wait.count());
        const std::size_t before = calls.calls().size();
        now += wait - 1ms;
        EXPECT_TRUE(paths(leaving.sync()).empty());
        EXPECT_EQ(calls.calls().size(), before);
        now += 1ms;
        refusing = wait == 1s;
        synced = leaving.sync();
        EXPECT_EQ(calls.calls().size(), before + 2);
        EXPECT_FALSE(synced.firstFailure);
    }
    EXPECT_EQ(paths(synced), std::vector<std::string>{"moved"});
    EXPECT_TRUE(leaving.empty());

    // A success starts anew: the next failure is told, and a try asked for
    // at once (the watch ending) does not wait.
    refusing = true;
    leaving.left(identity("later"), {ok});
    EXPECT_TRUE(leaving.sync().firstFailure);
    EXPECT_TRUE(paths(leaving.sync()).empty());
    refusing = false;
    EXPECT_EQ(paths(leaving.sync(true)), std::vector<std::string>{"later"});
}

}  // namespace
