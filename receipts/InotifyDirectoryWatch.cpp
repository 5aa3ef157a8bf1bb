#include "receipts/InotifyDirectoryWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::uint32_t kWatchedChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR;

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

InotifyDirectoryWatch::InotifyDirectoryWatch()
    : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

InotifyDirectoryWatch::~InotifyDirectoryWatch() {
    closeFd(inotifyFd_);
    closeFd(wakeFd_);
}

bool InotifyDirectoryWatch::open(const std::filesystem::path& folder) {
    closeFd(inotifyFd_);
    if (wakeFd_ < 0) {
        return false;
    }
    inotifyFd_ = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (inotifyFd_ < 0) {
        return false;
    }
    if (::inotify_add_watch(inotifyFd_, folder.c_str(), kWatchedChanges) < 0) {
        closeFd(inotifyFd_);
        return false;
    }
    return true;
}

void InotifyDirectoryWatch::wake() {
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        // The counter only grows and is never read back, so the descriptor
        // stays readable: a wake that comes before the wait is not lost.
        [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    }
}

DirectoryWatch::Batch InotifyDirectoryWatch::read(int timeoutMs) {
    Batch batch;
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, timeoutMs < 0 ? -1 : timeoutMs);
        if (ready > 0) {
            break;
        }
        if (ready == 0) {
            return batch;
        }
        if (ready < 0 && errno != EINTR) {
            batch.outcome = Outcome::WaitFailed;
            return batch;
        }
    }
    if (fds[0].revents != 0) {
        batch.outcome = Outcome::Woken;
        return batch;
    }
    if ((fds[1].revents & POLLIN) == 0) {
        batch.outcome = Outcome::WaitFailed;
        return batch;
    }

    // Aligned for the records; large enough for several with the longest name.
    alignas(inotify_event) char buffer[4096];
    const ssize_t length = ::read(inotifyFd_, buffer, sizeof buffer);
    if (length < 0) {
        if (errno == EAGAIN || errno == EINTR) {
            return batch;
        }
        batch.outcome = Outcome::ReadFailed;
        batch.error = errno;
        return batch;
    }
    for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
        inotify_event event;
        std::memcpy(&event, buffer + offset, sizeof event);
        const char* name = buffer + offset + sizeof event;
        offset += static_cast<ssize_t>(sizeof event + event.len);
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            batch.outcome = Outcome::Overflow;
        } else if ((event.mask & IN_IGNORED) != 0) {
            batch.outcome = Outcome::WatchLost;
            return batch;
        } else if ((event.mask & IN_ISDIR) == 0 && event.len > 0 &&
                   (event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) != 0) {
            // The name is padded with zero bytes up to len.
            batch.names.emplace_back(name, ::strnlen(name, event.len));
            if ((event.mask & IN_MOVED_TO) != 0) {
                batch.movedIn.insert(batch.names.back());
            }
        }
    }
    return batch;
}
