#pragma once

#include <filesystem>
#include <vector>

#include "intake/DiskCalls.h"
#include "intake/FolderClaim.h"
#include "intake/PrintedFileJournal.h"
#include "intake/RetryWait.h"

// Printed files that left their folder (removed, or moved into another)
// whose leaving is not on the disk yet. The record of printed files forgets
// such a file only once each folder it left or went into is synced: a record
// that forgot a file a power cut brings back would print it again. Each
// folder is synced once for all the files that wait for it; a sync that
// fails is tried again after a wait that doubles up to a minute, not at each
// pass, and a folder a watch has claimed is synced through the claim's own
// descriptor, so that the watch never hears its own sync.
class LeavingFiles {
  public:
    // Without a clock, the system's steady clock.
    explicit LeavingFiles(DiskCalls& calls, const FolderClaim* claim = nullptr,
                          RetryWait::Clock now = {});

    // The file left, or went into, these folders.
    void left(const PrintedFileJournal::FileIdentity& file,
              std::vector<std::filesystem::path> folders);

    struct Synced {
        // Their leaving is on the disk: the record may forget them.
        std::vector<PrintedFileJournal::FileIdentity> files;
        // A folder that could not be synced, and the system's error number.
        std::filesystem::path failedFolder;
        int error = 0;
        // The first failure since the last success: the one time it is told.
        bool firstFailure = false;
    };
    // Syncs the folders the files wait for, unless the wait after a failure
    // is still running and `evenIfWaiting` is not set.
    Synced sync(bool evenIfWaiting = false);

    bool empty() const noexcept { return leaving_.empty(); }
    void clear() noexcept { leaving_.clear(); }

  private:
    struct Leaving {
        PrintedFileJournal::FileIdentity file;
        std::vector<std::filesystem::path> folders;
    };
    bool syncOne(const std::filesystem::path& folder);

    DiskCalls& calls_;
    const FolderClaim* claim_;
    RetryWait::Clock now_;
    RetryWait retry_;
    std::vector<Leaving> leaving_;
};
