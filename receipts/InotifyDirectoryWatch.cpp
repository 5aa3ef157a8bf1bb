#include "receipts/InotifyDirectoryWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

InotifyDirectoryWatch::InotifyDirectoryWatch()
    : wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

InotifyDirectoryWatch::~InotifyDirectoryWatch() {
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
    }
}

bool InotifyDirectoryWatch::open(const std::filesystem::path& folder) {
    return wakeFd_ >= 0 && activity_.open(folder);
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
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {activity_.descriptor(), POLLIN, 0}};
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
    FolderWriteActivity::Pending pending = activity_.takePending();
    if (pending.lost) {
        batch.outcome = Outcome::WatchLost;
        return batch;
    }
    if (pending.error != 0) {
        batch.outcome = Outcome::ReadFailed;
        batch.error = pending.error;
        return batch;
    }
    if (pending.overflow) {
        batch.outcome = Outcome::Overflow;
    }
    for (std::string& name : pending.completed) {
        if (activity_.state(name) == FolderWriteActivity::State::MovedIn) {
            batch.movedIn.insert(name);
        }
        batch.names.push_back(std::move(name));
    }
    return batch;
}
