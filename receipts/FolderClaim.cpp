/*
 * Claims a folder by opening it as a directory and taking an exclusive, non-blocking flock on that
 * descriptor. The descriptor kept in fd_ is what holds the lock, so closing it drops the claim;
 * that happens in release, the destructor and move assignment. A move hands the descriptor over
 * and leaves -1 behind, so only one object ever closes it.
 */
#include "receipts/FolderClaim.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

FolderClaim::~FolderClaim() {
    release();
}

// The source keeps -1, so its destructor closes nothing and the lock stays with this object.
FolderClaim::FolderClaim(FolderClaim&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderClaim& FolderClaim::operator=(FolderClaim&& other) noexcept {
    // Without this guard, a self-assignment would close the descriptor and then take back -1.
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

bool FolderClaim::claim(const std::filesystem::path& folder, std::string& error) {
    // An earlier claim is dropped first, so a failed claim leaves nothing held.
    release();
    // O_DIRECTORY refuses a path that is not a directory, and O_RDONLY needs no write access.
    // O_CLOEXEC keeps child processes from inheriting the descriptor and, with it, the lock.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = "Directorul '" + folder.string() + "' nu poate fi deschis: " + std::strerror(errno);
        return false;
    }
    // A lock belongs to its open file description: a second claim fails even
    // from this very process.
    int result = 0;
    // A call interrupted by a signal is tried again. LOCK_NB makes a lock held elsewhere fail at
    // once with EWOULDBLOCK instead of waiting.
    while ((result = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (result != 0) {
        // errno is saved before close can overwrite it.
        const int cause = errno;
        ::close(fd);
        error = cause == EWOULDBLOCK
                    ? "Directorul '" + folder.string() +
                          "' este deja monitorizat de alta procesare (alt program sau alta "
                          "pornire); doua procesari ale aceluiasi director ar tipari bonurile de "
                          "doua ori."
                    : "Directorul '" + folder.string() +
                          "' nu poate fi rezervat: " + std::strerror(cause);
        return false;
    }
    // The descriptor is kept only once the lock is held.
    fd_ = fd;
    return true;
}

void FolderClaim::release() {
    // -1 means nothing is held, so a second release does nothing.
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}
