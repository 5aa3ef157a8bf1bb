/*
 * Opens the folder itself read-only and takes an exclusive flock on that descriptor without
 * waiting, kept until release or destruction. current compares the held descriptor's device and
 * inode with what the name leads to now, and sync hands that same descriptor to the disk calls.
 */
#include "intake/FolderClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

bool FolderClaim::claim(const std::filesystem::path& folder, std::string& error) {
    release();
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        error = "Directorul '" + folder.string() + "' nu poate fi deschis: " + std::strerror(errno);
        return false;
    }
    // A lock belongs to its open file description: a second claim fails even
    // from this very process.
    int result = 0;
    // An interrupted flock is tried again; only a lock already held elsewhere (EWOULDBLOCK) gets
    // the already-watched message.
    while ((result = ::flock(fd.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        const int cause = errno;
        error = cause == EWOULDBLOCK
                    ? "Directorul '" + folder.string() +
                          "' este deja monitorizat de alta procesare (alt program sau alta "
                          "pornire); doua procesari ale aceluiasi director ar tipari bonurile de "
                          "doua ori."
                    : "Directorul '" + folder.string() +
                          "' nu poate fi rezervat: " + std::strerror(cause);
        return false;
    }
    // Since release ran first, held_ stays empty on every failure; folder_ is set only once the
    // lock is taken.
    held_ = std::move(fd);
    folder_ = folder;
    return true;
}

bool FolderClaim::current() const {
    struct stat held {};
    struct stat named {};
    return held_.valid() && ::fstat(held_.get(), &held) == 0 &&
           ::stat(folder_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
           named.st_ino == held.st_ino;
}

bool FolderClaim::sync(DiskCalls& calls) const {
    if (!held_.valid()) {
        errno = EBADF;
        return false;
    }
    return calls.syncFolder(folder_, held_.get());
}
