#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "intake/FolderWriteActivity.h"

// The platform's change notification for one folder, as the folder watcher
// needs it: names of files that were completed or moved into the folder, in
// the order the platform reports them. Everything platform-specific stays
// behind this interface, so the watcher itself can be driven by a fake.
class DirectoryWatch {
  public:
    enum class Outcome {
        Changes,     // names holds the files to look at (possibly none, as
                     // when the time-out passed)
        Overflow,    // the platform lost changes; the folder must be listed again
        Woken,       // wake() was called
        WaitFailed,  // waiting for changes failed
        ReadFailed,  // taking the changes failed; error holds the system's error number
        WatchLost,   // the folder went away (deleted, unmounted); nothing more will come
    };
    struct Batch {
        Outcome outcome = Outcome::Changes;
        std::vector<std::string> names;
        int error = 0;
        // Of names, those moved or renamed into the folder: written
        // elsewhere, they were complete when they came.
        std::set<std::string> movedIn;
    };

    virtual ~DirectoryWatch() = default;

    // Starts collecting changes of the folder's own files (no subfolders).
    // Changes made from here on are kept until read.
    virtual bool open(const std::filesystem::path& folder) = 0;
    // Blocks until changes arrive, wake() is called, waiting fails, or
    // timeoutMs passed (negative: no time-out). Changes are files completed
    // or moved in, or lost events: the folder's own opens (the watcher's
    // included), its subfolders and writes not ended yet never end the wait.
    virtual Batch read(int timeoutMs) = 0;
    // Safe from any thread, before or during read(): the pending read and
    // every later one return Woken.
    virtual void wake() = 0;
    // What the folder's events tell of a file being written; a watch that
    // cannot tell says Unknown, and the file is judged by other means.
    virtual FolderWriteActivity::State writeState(const std::string&) const {
        return FolderWriteActivity::State::Unknown;
    }
    // Takes in, without waiting, the events that came since the last read,
    // so that writeState tells of a file created a moment ago; the names
    // they complete still come with the next read.
    virtual void refresh() {}
};
