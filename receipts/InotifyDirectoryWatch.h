#pragma once

#include "intake/FileDescriptor.h"
#include "intake/FolderWriteActivity.h"
#include "receipts/DirectoryWatch.h"

// DirectoryWatch over inotify. A file counts once its writer has closed it
// (IN_CLOSE_WRITE) or once it was renamed or moved into the folder
// (IN_MOVED_TO); directories are left out. Creation and changes mark a file
// as being written until it is closed; the folder's own events (an open of it
// to sync it, say) only make the read wait on. An eventfd wakes a blocked
// read.
class InotifyDirectoryWatch final : public DirectoryWatch {
  public:
    InotifyDirectoryWatch();

    bool open(const std::filesystem::path& folder) override;
    Batch read(int timeoutMs) override;
    void wake() override;
    FolderWriteActivity::State writeState(const std::string& name) const override {
        return activity_.state(name);
    }
    void refresh() override;

  private:
    bool hasTaken() const;

    FileDescriptor wake_;
    FolderWriteActivity activity_;
    // Events taken in by refresh() and not yet handed out by read().
    FolderWriteActivity::Pending taken_;
};
