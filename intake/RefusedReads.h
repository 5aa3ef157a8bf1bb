#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "intake/DiskCalls.h"

// Reads of a record that the disk refuses, each known by what it was for (a
// file's look, a printer's flight, the check of the record), and when each
// began to be refused: counted across processes by a note beside the record,
// never in it, whose reads fail. One line a read, the time of its first
// refusal, the read refused last at the end; at most kMaxReads lines, those
// refused longest ago leave first. Only a pass of that same read ends its
// refusals: a host that runs one process a sale, or hands a sound file
// between the refusals, counts them on.
//
// A refusal is counted from the note only when the note takes it: a note that
// cannot be written (a folder made read-only) may hold a line a pass could
// not take away, and is never believed. Two processes writing the note at
// once may lose a line of each other's: a count then starts anew, later
// rather than sooner.
class RefusedReads {
  public:
    static constexpr std::size_t kMaxReads = 64;

    explicit RefusedReads(std::filesystem::path note, DiskCalls* calls = nullptr);

    // The read `what` (one line, no end of line) refused at `now`, seconds
    // since the epoch: when its refusals began, `now` at the first.
    std::int64_t refused(const std::string& what, std::int64_t now);
    // The read `what` passed: its refusals are over.
    void passed(const std::string& what);

    const std::filesystem::path& note() const noexcept { return note_; }

  private:
    struct Line {
        std::int64_t since = 0;
        std::string what;
    };
    // The note's lines, oldest refusal last seen first; none when it cannot
    // be read.
    std::vector<Line> read() const;
    // Replaced whole, on the disk; an empty one removed.
    bool write(const std::vector<Line>& lines) const;

    std::filesystem::path note_;
    DiskCalls* calls_;
    // Refusals as this object saw them, for when the note cannot be believed.
    std::map<std::string, std::int64_t> seen_;
    // Passes whose lines the note could not lose: its lines of these reads
    // are not believed here.
    std::set<std::string> untold_;
};
