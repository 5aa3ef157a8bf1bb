#include "intake/DiskCalls.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

bool DiskCalls::syncData(int fd, const std::filesystem::path&) {
    return ::fdatasync(fd) == 0;
}

bool DiskCalls::syncOpenFolder(int fd, const std::filesystem::path&) {
    return ::fsync(fd) == 0;
}

bool DiskCalls::syncFolder(const std::filesystem::path& folder, int fd) {
    // Done as PostgreSQL and SQLite do: EINVAL says the file system has no
    // sync of folders, not that this one failed.
    return syncOpenFolder(fd, folder) || errno == EINVAL;
}

bool DiskCalls::syncFolder(const std::filesystem::path& folder) {
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return false;
    }
    const bool synced = syncFolder(folder, dir);
    const int error = errno;
    ::close(dir);
    errno = error;
    return synced;
}

bool DiskCalls::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool DiskCalls::renameNoReplace(const std::filesystem::path& from,
                                const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // Where the file system has no such rename, a hard link does the same in
    // two steps.
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

bool DiskCalls::unlink(const std::filesystem::path& path) {
    return ::unlink(path.c_str()) == 0;
}

ssize_t DiskCalls::read(int fd, const std::filesystem::path&, char* into, std::size_t size,
                        off_t offset) {
    return ::pread(fd, into, size, offset);
}

void DiskCalls::waitToReadAgain() {
    // Short: the kernel has tried the read itself already, and a disk that
    // fails many reads makes many waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::chrono::steady_clock::time_point DiskCalls::now() {
    return std::chrono::steady_clock::now();
}

DiskCalls& DiskCalls::real() {
    static DiskCalls calls;
    return calls;
}
