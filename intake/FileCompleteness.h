#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "intake/FolderWriteActivity.h"

// Tells when a receipt file is complete enough to print: a point-of-sale
// program may still be writing it (holding it open, or appending a line at a
// time), and a receipt printed from half a file cannot be taken back. Serves
// the library's folder watch (which hears of each change) and the
// application's folder scan (which looks again on each pass) alike.
//
// A file is complete when no process has it open for writing (where Linux
// lets us see) and it stood still for the settling time: it was seen moved
// into the folder and has not changed since, or it was seen with the same
// size and times for that long; a file the events say nothing of (there
// before they were heard) is also complete when it was renamed after its
// last write (its change time is later than its modification time) or its
// modification time lies that far back (closed long ago). Only regular files
// count, never through a link. Where the folder's own change events tell (see
// FolderWriteActivity), their word is taken instead of the look through
// /proc: they see every user's writers and cost nothing. A file they saw moved
// in is complete; one they saw closed after writing still settles, on our
// clock whatever its time stamps say, as a writer may close and open it again
// for each line; one they saw opened again waits until that open ends,
// however long its writer pauses.
class FileCompleteness {
  public:
    using SteadyTime = std::chrono::steady_clock::time_point;
    // Where the time comes from, and who may be writing a file; tests
    // replace them.
    struct System {
        std::function<SteadyTime()> steadyNow;
        // Wall-clock time in ns since the epoch, the scale of file times.
        std::function<std::int64_t()> wallNowNs;
        std::function<bool(std::uint64_t device, std::uint64_t inode)> openForWriting;
    };
    static System realSystem();

    // What is known of one file between two looks at it.
    struct Seen {
        bool movedIn = false;  // heard of as moved into the folder
        // What the folder's events tell now; set by the caller before check.
        FolderWriteActivity::State events = FolderWriteActivity::State::Unknown;
        bool observed = false;
        std::int64_t size = -1;
        std::int64_t modifiedNs = -1;
        std::int64_t changedNs = -1;
        SteadyTime stableSince;
    };
    enum class Readiness { Ready, Wait, Gone };

    explicit FileCompleteness(std::chrono::milliseconds settleTime, System system = realSystem());

    // Gone: no longer a regular file under that name (removed, a link, a
    // folder, a pipe); the caller forgets it.
    Readiness check(const std::filesystem::path& path, Seen& seen) const;

    std::chrono::milliseconds settleTime() const noexcept { return settleTime_; }

  private:
    std::chrono::milliseconds settleTime_;
    System system_;
};
