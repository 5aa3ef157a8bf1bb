#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "intake/FileDescriptor.h"

// Which files of one folder are being written right now, told by the folder's
// own change events (inotify). Unlike a look through /proc, which shows only
// this user's processes, the events see the writes of every user: a point of
// sale writing as another user and pausing halfway is still seen writing.
//
// A name is being written from its creation or its first change until its
// writer closes it; a file moved into the folder was written elsewhere and is
// complete. A file opened again (a writer appending the rest with
// fopen(..., "a")) is not complete until that open ends: a close after
// writing, or a reader's close, after which the events no longer tell. Events
// say nothing of files that were already there when the folder was opened and
// have not changed since: for those the caller keeps its own check. Lost
// events (the queue overflowed) forget everything known.
//
// Polled, never blocking: takePending() reads whatever events wait. The
// descriptor can be handed to poll() to wait for them. Not thread-safe.
class FolderWriteActivity {
  public:
    enum class State {
        Unknown,  // no event since the folder was opened (or events were lost)
        Writing,  // created or changed, not closed after writing since
        Closed,   // closed after writing, unchanged since
        MovedIn,  // moved or renamed into the folder, unchanged since
        Opened,   // opened again since, not written yet nor closed
    };

    // What takePending() read.
    struct Pending {
        // Names that became complete (closed after writing, or moved in), in
        // the order the events came; a name may repeat.
        std::vector<std::string> completed;
        bool overflow = false;  // events were lost: look at the whole folder again
        bool lost = false;      // the folder went away; nothing more will come
        int error = 0;          // reading the events failed with this errno
    };

    // Starts hearing the folder's events (not those of its subfolders); false
    // with errno set when it cannot. Forgets what an earlier open knew.
    bool open(const std::filesystem::path& folder);
    void close();
    bool isOpen() const noexcept { return events_.valid(); }
    // Readable (POLLIN) when events wait; -1 when not open.
    int descriptor() const noexcept { return events_.get(); }

    // Reads every event that waits, without blocking, and updates the states.
    Pending takePending();

    State state(const std::string& name) const;

  private:
    FileDescriptor events_;
    std::unordered_map<std::string, State> states_;
};
