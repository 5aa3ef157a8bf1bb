// When a receipt file counts as complete: a real file in a temporary folder,
// the clocks and the writer check scripted.

#include "intake/FileCompleteness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "support/ReceiptFolder.h"

namespace {

using namespace receipt_test;
using namespace std::chrono_literals;
using Readiness = FileCompleteness::Readiness;

std::int64_t modifiedNs(const fs::path& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0);
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

void append(const fs::path& path, const std::string& text) {
    writeFile(path, readFile(path) + text);
}

// Gives the file a change time later than its modification time, as a look
// between the two stamps of a write sees it (the change time is stamped
// first), and as a rename after the last write leaves it.
void stampChangeAfterWrite(const fs::path& path) {
    const std::int64_t earlier = modifiedNs(path) - 10'000'000;
    timespec times[2] = {{0, UTIME_OMIT}, {}};
    times[1].tv_sec = static_cast<time_t>(earlier / 1000000000LL);
    times[1].tv_nsec = static_cast<long>(earlier % 1000000000LL);
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// One receipt file and a settling time of one second on scripted clocks: the
// wall clock stands where the file was last written unless a test moves it.
class FileCompletenessTest : public ::testing::Test {
  protected:
    FileCompleteness::System system() {
        return {[this] { return steady; }, [this] { return modifiedNs(file) + wallAfterWrite; },
                [this](std::uint64_t, std::uint64_t) { return writerOpen; }};
    }
    Readiness look() { return completeness.check(file, seen); }

    TempFolder folder;
    fs::path file = folder.make("in") / "bon.txt";
    FileCompleteness::SteadyTime steady{};
    std::int64_t wallAfterWrite = 0;
    bool writerOpen = false;
    FileCompleteness completeness{1000ms, system()};
    FileCompleteness::Seen seen;
};

TEST_F(FileCompletenessTest, AtTheFirstLook) {
    struct Row {
        const char* name;
        bool movedIn;
        bool writerOpen;
        std::chrono::milliseconds wallAfterWrite;
        Readiness expected;
    };
    const Row rows[] = {
        {"just written", false, false, 0ms, Readiness::Wait},
        {"last written a settling time ago", false, false, 1000ms, Readiness::Ready},
        {"heard of as moved in", true, false, 0ms, Readiness::Ready},
        {"held open by its writer, however old", false, true, 60000ms, Readiness::Wait},
        {"moved in, but held open by its writer", true, true, 0ms, Readiness::Wait},
    };
    writeFile(file, kFiscalReceipt);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seen = {};
        seen.movedIn = row.movedIn;
        writerOpen = row.writerOpen;
        wallAfterWrite = std::chrono::nanoseconds(row.wallAfterWrite).count();
        EXPECT_EQ(look(), row.expected);
    }
}

// The folder's events see every user's writers and cost no look for them:
// when they tell, their word stands instead of the look, and instead of the
// file's time stamps, which a look may catch half-way through a write.
TEST_F(FileCompletenessTest, WhatTheFolderEventsTellNeedsNoLookForWriters) {
    using Events = FolderWriteActivity::State;
    struct Row {
        const char* name;
        Events events;
        std::chrono::milliseconds wallAfterWrite;
        bool changedAfterWrite;
        Readiness expected;
        bool looksForWriters;
    };
    const Row rows[] = {
        {"being written, though written long ago", Events::Writing, 60000ms, false, Readiness::Wait,
         false},
        {"closed after writing just now: it settles", Events::Closed, 0ms, false, Readiness::Wait,
         false},
        {"closed after writing, its time long ago by the wall clock: it settles", Events::Closed,
         60000ms, false, Readiness::Wait, false},
        {"closed after writing, seen between the two stamps of a write: it settles", Events::Closed,
         0ms, true, Readiness::Wait, false},
        {"moved in just now", Events::MovedIn, 0ms, false, Readiness::Ready, false},
        {"opened again after its close, written long ago", Events::Opened, 60000ms, false,
         Readiness::Wait, false},
        {"nothing heard of it, written long ago", Events::Unknown, 60000ms, false, Readiness::Ready,
         true},
        {"nothing heard of it, renamed after its last write", Events::Unknown, 0ms, true,
         Readiness::Ready, true},
    };
    int looks = 0;
    FileCompleteness counting{
        1000ms,
        {[this] { return steady; }, [this] { return modifiedNs(file) + wallAfterWrite; },
         [&](std::uint64_t, std::uint64_t) {
             ++looks;
             return false;
         }}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(file, kFiscalReceipt);
        if (row.changedAfterWrite) {
            stampChangeAfterWrite(file);
        }
        seen = {};
        seen.events = row.events;
        looks = 0;
        wallAfterWrite = std::chrono::nanoseconds(row.wallAfterWrite).count();
        EXPECT_EQ(counting.check(file, seen), row.expected);
        EXPECT_EQ(looks > 0, row.looksForWriters);
        if (row.events == Events::Closed) {
            // Unchanged for the settling time on our own clock, it is complete.
            steady += 1000ms;
            EXPECT_EQ(counting.check(file, seen), Readiness::Ready);
        }
    }
}

TEST_F(FileCompletenessTest, OnlyRegularFilesUnderTheirOwnName) {
    const fs::path target = folder.root() / "elsewhere.txt";
    writeFile(target, kFiscalReceipt);
    wallAfterWrite = 60'000'000'000;
    fs::create_symlink(target, file);
    EXPECT_EQ(look(), Readiness::Gone);
    fs::remove(file);
    EXPECT_EQ(look(), Readiness::Gone);
    fs::create_directory(file);
    EXPECT_EQ(look(), Readiness::Gone);
}

TEST_F(FileCompletenessTest, AFileRenamedAfterItsLastWriteIsTakenAtOnce) {
    const fs::path written = folder.root() / "bon.tmp";
    writeFile(written, kFiscalReceipt);
    // The rename must fall on a later tick of the file times than the write.
    std::this_thread::sleep_for(50ms);
    fs::rename(written, file);
    EXPECT_EQ(look(), Readiness::Ready);
}

// Looks at one file over time: before each look the steady clock moves on and
// the file or its writer may change.
TEST_F(FileCompletenessTest, TakenOnceItStoodStillForTheSettlingTime) {
    enum class Change { None, Append, WriterOpens, WriterCloses };
    struct Step {
        Change change;
        std::chrono::milliseconds later;
        Readiness expected;
    };
    struct Row {
        const char* name;
        bool movedIn;
        std::vector<Step> steps;
    };
    const Row rows[] = {
        {"a line appended restarts the settling",
         false,
         {{Change::None, 0ms, Readiness::Wait},
          {Change::None, 900ms, Readiness::Wait},
          {Change::Append, 0ms, Readiness::Wait},
          {Change::None, 900ms, Readiness::Wait},
          {Change::None, 100ms, Readiness::Ready}}},
        {"the settling starts when the writer closes the file",
         false,
         {{Change::WriterOpens, 0ms, Readiness::Wait},
          {Change::None, 5000ms, Readiness::Wait},
          {Change::WriterCloses, 900ms, Readiness::Wait},
          {Change::None, 100ms, Readiness::Ready}}},
        {"a file moved in that changes afterwards is still being written",
         true,
         {{Change::None, 0ms, Readiness::Ready},
          {Change::Append, 0ms, Readiness::Wait},
          {Change::None, 1000ms, Readiness::Ready}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        writeFile(file, kFiscalReceipt);
        seen = {};
        seen.movedIn = row.movedIn;
        writerOpen = false;
        for (const Step& step : row.steps) {
            if (step.change == Change::Append) {
                append(file, "P^1^250\r\n");
            }
            if (step.change == Change::WriterOpens || step.change == Change::WriterCloses) {
                writerOpen = step.change == Change::WriterOpens;
            }
            steady += step.later;
            EXPECT_EQ(look(), step.expected);
        }
    }
}

TEST(FileCompletenessNoSettling, AFileIsTakenAsSoonAsNoWriterHoldsIt) {
    TempFolder folder;
    const fs::path file = folder.make("in") / "bon.txt";
    writeFile(file, kFiscalReceipt);
    bool writerOpen = true;
    FileCompleteness::System system = FileCompleteness::realSystem();
    system.openForWriting = [&](std::uint64_t, std::uint64_t) { return writerOpen; };
    const FileCompleteness completeness(0ms, system);
    FileCompleteness::Seen seen;
    EXPECT_EQ(completeness.check(file, seen), Readiness::Wait);
    writerOpen = false;
    EXPECT_EQ(completeness.check(file, seen), Readiness::Ready);
}

}  // namespace
