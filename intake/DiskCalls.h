#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <filesystem>

// The file-system calls whose order decides what a power cut leaves behind:
// syncs, renames and removals; and the reads of a file a failing disk may
// refuse. The real ones by default; a test hands in its own to see the order
// of the calls, or to make one of them fail. Each call returns false with
// errno set on failure.
class DiskCalls {
  public:
    virtual ~DiskCalls() = default;

    // The bytes of the open file `path` on the disk (fdatasync).
    virtual bool syncData(int fd, const std::filesystem::path& path);
    // The names in the folder on the disk: a rename or a removal in it
    // survives a power cut only once its folder is synced. A file system
    // that cannot sync a folder at all (EINVAL) offers nothing more, and its
    // folder counts as synced; any other failure (EIO, a failing disk) is
    // one, and what waits for the sync waits on.
    bool syncFolder(const std::filesystem::path& folder);
    // The same through `fd`, a descriptor already open on the folder: no new
    // open of it, which a watch of that folder would hear.
    bool syncFolder(const std::filesystem::path& folder, int fd);
    // Replaces what holds `to`.
    virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to);
    // Never replaces what holds `to`.
    virtual bool renameNoReplace(const std::filesystem::path& from,
                                 const std::filesystem::path& to);
    virtual bool unlink(const std::filesystem::path& path);
    // Up to `size` bytes at `offset` of the file `path` open as `fd` (pread):
    // how many were read, 0 at its end; -1 with errno set on failure.
    virtual ssize_t read(int fd, const std::filesystem::path& path, char* into, std::size_t size,
                         off_t offset);
    // The wait before a read that failed is tried again: a disk that refused
    // a read for a moment (a cable, a reset of its bus) may give it then.
    virtual void waitToReadAgain();
    // The time the reads are told by (steady): a disk whose reads a test
    // makes slow makes its time run on with them, and no test waits.
    virtual std::chrono::steady_clock::time_point now();

    // The system's own.
    static DiskCalls& real();

  protected:
    // The sync itself (fsync) of the folder open as `fd`, whatever its
    // failure.
    virtual bool syncOpenFolder(int fd, const std::filesystem::path& folder);
};
