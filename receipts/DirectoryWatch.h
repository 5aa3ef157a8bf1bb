#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The platform's change notification for one folder, as the folder watcher
// needs it: names of files that were completed or moved into the folder, in
// the order the platform reports them. Everything platform-specific stays
// behind this interface, so the watcher itself can be driven by a fake.
class DirectoryWatch {
  public:
    enum class Outcome {
        Changes,     // names holds the files to look at (possibly none)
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
    };

    virtual ~DirectoryWatch() = default;

    // Starts collecting changes of the folder's own files (no subfolders).
    // Changes made from here on are kept until read.
    virtual bool open(const std::filesystem::path& folder) = 0;
    // Blocks until changes arrive, wake() is called, or waiting fails.
    virtual Batch read() = 0;
    // Safe from any thread, before or during read(): the pending read and
    // every later one return Woken.
    virtual void wake() = 0;
};
