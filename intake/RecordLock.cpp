#include "intake/RecordLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

namespace {

namespace fs = std::filesystem;

// A name that went or changed between the open and the lock is tried again at
// once; a name that keeps changing is refused after this many.
constexpr int kReplacedTries = 64;

}  // namespace

fs::path RecordLock::fileOf(const fs::path& database) {
    return database.string() + "-lock";
}

RecordLock::RecordLock(RecordLock&& other) noexcept
    : file_(std::move(other.file_)),
      path_(std::move(other.path_)),
      made_(std::exchange(other.made_, false)) {}

RecordLock& RecordLock::operator=(RecordLock&& other) noexcept {
    if (this != &other) {
        release();
        file_ = std::move(other.file_);
        path_ = std::move(other.path_);
        made_ = std::exchange(other.made_, false);
    }
    return *this;
}

RecordLock::~RecordLock() {
    release();
}

bool RecordLock::take(const fs::path& database, Mode mode, std::chrono::milliseconds wait) {
    release();
    const fs::path lockFile = fileOf(database);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    std::chrono::milliseconds pause{1};
    for (int replaced = 0; replaced < kReplacedTries; ++replaced) {
        // Never through a link, and never waiting on whatever else the name
        // may be (a pipe): only a regular file is taken.
        constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        bool made = true;
        FileDescriptor file(::open(lockFile.c_str(), kFlags | O_CREAT | O_EXCL, 0644));
        if (!file.valid() && errno == EEXIST) {
            made = false;
            file.reset(::open(lockFile.c_str(), kFlags));
        }
        struct stat held {};
        if (!file.valid() && errno == ENOENT) {
            continue;  // removed between the two opens
        }
        if (!file.valid() || ::fstat(file.get(), &held) != 0) {
            return false;
        }
        if (!S_ISREG(held.st_mode)) {
            errno = EINVAL;
            return false;
        }
        // No lock of flock() waits for a time: it is tried again, at first
        // often (a rescue's end is heard soon), then less.
        while (::flock(file.get(), (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
            const auto now = std::chrono::steady_clock::now();
            if (errno != EWOULDBLOCK || now >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds{50});
        }
        // The lock counts only on the file the name gives now: one removed or
        // replaced meanwhile (by the rescue that made it) is nobody's lock.
        struct stat named {};
        if (::lstat(lockFile.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino) {
            file_ = std::move(file);
            path_ = lockFile;
            made_ = made;
            return true;
        }
    }
    errno = ESTALE;
    return false;
}

void RecordLock::release(bool removeMade) {
    if (!file_.valid()) {
        return;
    }
    // Removed while still held: whoever waits on it then finds it gone from
    // its name and takes the one made anew. Only the very file held: one
    // another made under the name after this one went (removed by hand while
    // a rescue ran) is that one's lock, held by whoever made it.
    struct stat held {};
    struct stat named {};
    if (removeMade && made_ && ::fstat(file_.get(), &held) == 0 &&
        ::lstat(path_.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
        ::unlink(path_.c_str());
    }
    file_.reset();
    path_.clear();
    made_ = false;
}
