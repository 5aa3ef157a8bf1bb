#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "intake/RetryWait.h"

// Printed files that could not leave the scan folder (their removal or move
// failed), by the path they stay under. Each is kept from a second print for
// as long as the scan runs, even when the record of printed files could not
// be written, and is tried again after a wait that doubles at each failure,
// from one second up to a minute: a file that cannot leave costs nothing
// meanwhile. Only the very file is held: once the name holds a file changed
// since, another file, or none, it is let go and looked at anew.
class StuckFiles {
  public:
    using Clock = RetryWait::Clock;
    static constexpr std::chrono::milliseconds kFirstWait = RetryWait::kFirstWait;
    static constexpr std::chrono::milliseconds kLongestWait = RetryWait::kLongestWait;

    // Without a clock, the system's steady clock.
    explicit StuckFiles(Clock now = {});

    // Holds a printed file that stays under printed.file.path; its next try
    // is due at once. True when it was not held yet: the one time it is told.
    // Held already, it keeps its wait.
    bool hold(const PrintedFileJournal::PrintedFile& printed);
    // A try to let the held file leave failed: the next is due after the
    // wait, which doubles for the one after. `copied`: its copy reached the
    // destination though it stayed; kept until it leaves.
    void failed(const PrintedFileJournal::FileIdentity& file, bool copied = false);
    // What was held under the file's path, when it is that very file;
    // another file held there is let go.
    std::optional<PrintedFileJournal::PrintedFile> printed(
        const PrintedFileJournal::FileIdentity& file);
    // It left its path: let go.
    void left(const std::string& path);

    // True while a file held under `path` waits for its next try, unchanged.
    bool waiting(const std::string& path);
    // The held files whose next try is due, unchanged; those due but changed
    // or gone are let go.
    std::vector<PrintedFileJournal::PrintedFile> due();
    // Whether an earlier try left a copy of the held file where it goes.
    bool copied(const std::string& path) const;

    bool empty() const noexcept { return held_.empty(); }
    void clear() noexcept { held_.clear(); }

  private:
    struct Held {
        PrintedFileJournal::PrintedFile printed;
        RetryWait retry;
        bool copied = false;
    };
    using Map = std::map<std::string, Held>;
    // Lets the file go unless its path still holds it unchanged.
    bool stillThere(Map::iterator& it);

    Clock now_;
    Map held_;
};
