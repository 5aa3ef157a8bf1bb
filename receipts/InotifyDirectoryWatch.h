#pragma once

#include "receipts/DirectoryWatch.h"

// DirectoryWatch over inotify. A file counts once its writer has closed it
// (IN_CLOSE_WRITE) or once it was renamed or moved into the folder
// (IN_MOVED_TO); directories are left out. An eventfd wakes a blocked read.
class InotifyDirectoryWatch final : public DirectoryWatch {
  public:
    InotifyDirectoryWatch();
    ~InotifyDirectoryWatch() override;
    InotifyDirectoryWatch(const InotifyDirectoryWatch&) = delete;
    InotifyDirectoryWatch& operator=(const InotifyDirectoryWatch&) = delete;

    bool open(const std::filesystem::path& folder) override;
    Batch read(int timeoutMs) override;
    void wake() override;

  private:
    int wakeFd_ = -1;
    int inotifyFd_ = -1;
};
