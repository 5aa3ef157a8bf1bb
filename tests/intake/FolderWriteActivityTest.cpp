// What the folder's own events tell of files being written: a real folder,
// files written, closed, moved and removed step by step.

#include "intake/FolderWriteActivity.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>

#include "support/ReceiptFolder.h"

namespace {

using namespace receipt_test;
using State = FolderWriteActivity::State;

bool contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(FolderWriteActivityTest, FollowsEachFileFromItsFirstWriteToItsClose) {
    TempFolder folder;
    const fs::path in = folder.make("in");
    const fs::path elsewhere = folder.make("elsewhere");
    writeFile(in / "before.txt", kFiscalReceipt);
    FolderWriteActivity activity;
    ASSERT_TRUE(activity.open(in));

    const int writer = ::open((in / "bon.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::write(writer, "S^", 2), 2);
    writeFile(elsewhere / "moved.txt", kFiscalReceipt);
    fs::rename(elsewhere / "moved.txt", in / "moved.txt");
    auto pending = activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Writing);
    EXPECT_FALSE(contains(pending.completed, "bon.txt"));
    EXPECT_EQ(activity.state("moved.txt"), State::MovedIn);
    EXPECT_TRUE(contains(pending.completed, "moved.txt"));
    EXPECT_EQ(activity.state("before.txt"), State::Unknown) << "no event, nothing known";

    ::close(writer);
    pending = activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Closed);
    EXPECT_TRUE(contains(pending.completed, "bon.txt"));

    // Written again after its close: being written once more.
    const int again = ::open((in / "bon.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(again, 0);
    ASSERT_EQ(::write(again, "x", 1), 1);
    activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Writing);
    ::close(again);

    fs::remove(in / "bon.txt");
    fs::rename(in / "moved.txt", elsewhere / "moved.txt");
    pending = activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Unknown);
    EXPECT_EQ(activity.state("moved.txt"), State::Unknown);
    EXPECT_TRUE(activity.takePending().completed.empty()) << "nothing waits twice";
}

// A writer that closes and opens again to append the rest: the close stops
// counting once the file is opened again. A reader's open (our own read
// included) ends with its close, and then the events no longer tell.
TEST(FolderWriteActivityTest, AFileOpenedAgainAfterItsCloseIsNotComplete) {
    TempFolder folder;
    const fs::path in = folder.make("in");
    FolderWriteActivity activity;
    ASSERT_TRUE(activity.open(in));
    writeFile(in / "bon.txt", "S^");
    auto pending = activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Closed);
    EXPECT_TRUE(contains(pending.completed, "bon.txt"));

    const int again = ::open((in / "bon.txt").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(again, 0);
    activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Opened) << "reopened, nothing written yet";
    ASSERT_EQ(::write(again, "x", 1), 1);
    activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Writing);
    ::close(again);
    pending = activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Closed);
    EXPECT_TRUE(contains(pending.completed, "bon.txt"));

    const int reader = ::open((in / "bon.txt").c_str(), O_RDONLY);
    ASSERT_GE(reader, 0);
    activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Opened);
    ::close(reader);
    pending = activity.takePending();
    EXPECT_EQ(activity.state("bon.txt"), State::Unknown) << "a reader keeps nothing waiting";
    EXPECT_FALSE(contains(pending.completed, "bon.txt"));
}

TEST(FolderWriteActivityTest, AFolderThatGoesAwayIsReported) {
    TempFolder folder;
    const fs::path in = folder.make("in");
    FolderWriteActivity activity;
    EXPECT_FALSE(activity.open(folder.root() / "missing"));
    ASSERT_TRUE(activity.open(in));
    fs::remove(in);
    EXPECT_TRUE(activity.takePending().lost);
}

// Events lost to a full queue: what they told of each file no longer holds,
// so a file seen closed (or moved in) before is judged by other means again.
TEST(FolderWriteActivityTest, LostEventsForgetWhatWasKnown) {
    long queued = 0;
    {
        std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
        limit >> queued;
    }
    if (queued <= 0 || queued > 100000) {
        GTEST_SKIP() << "the event queue holds " << queued;
    }
    TempFolder folder;
    const fs::path in = folder.make("in");
    FolderWriteActivity activity;
    ASSERT_TRUE(activity.open(in));
    writeFile(in / "bon.txt", kFiscalReceipt);
    activity.takePending();
    ASSERT_EQ(activity.state("bon.txt"), State::Closed);

    // Each new file is created, opened and closed: three events.
    for (long i = 0; i <= queued / 3 + 16; ++i) {
        std::string name("f");
        name += std::to_string(i);
        const int fd = ::open((in / name).c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    EXPECT_TRUE(activity.takePending().overflow);
    EXPECT_EQ(activity.state("bon.txt"), State::Unknown);
}

}  // namespace
