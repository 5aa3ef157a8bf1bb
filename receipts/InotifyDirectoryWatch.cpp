#include "receipts/InotifyDirectoryWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <utility>

InotifyDirectoryWatch::InotifyDirectoryWatch() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

bool InotifyDirectoryWatch::open(const std::filesystem::path& folder) {
    taken_ = {};
    return wake_.valid() && activity_.open(folder);
}

void InotifyDirectoryWatch::wake() {
    if (wake_.valid()) {
        const std::uint64_t one = 1;
        // The counter only grows and is never read back, so the descriptor
        // stays readable: a wake that comes before the wait is not lost.
        [[maybe_unused]] const ssize_t written = ::write(wake_.get(), &one, sizeof one);
    }
}

void InotifyDirectoryWatch::refresh() {
    if (taken_.lost || taken_.error != 0) {
        return;
    }
    FolderWriteActivity::Pending pending = activity_.takePending();
    taken_.completed.insert(taken_.completed.end(),
                            std::make_move_iterator(pending.completed.begin()),
                            std::make_move_iterator(pending.completed.end()));
    taken_.overflow = taken_.overflow || pending.overflow;
    taken_.lost = pending.lost;
    taken_.error = pending.error;
}

bool InotifyDirectoryWatch::hasTaken() const {
    return !taken_.completed.empty() || taken_.overflow || taken_.lost || taken_.error != 0;
}

DirectoryWatch::Batch InotifyDirectoryWatch::read(int timeoutMs) {
    Batch batch;
    pollfd fds[2] = {{wake_.get(), POLLIN, 0}, {activity_.descriptor(), POLLIN, 0}};
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Events a refresh took in are handed out at once.
        int waitMs = 0;
        if (!hasTaken()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            waitMs = timeoutMs < 0 ? -1 : static_cast<int>(std::max<long long>(left.count(), 0));
        }
        const int ready = ::poll(fds, 2, waitMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            batch.outcome = Outcome::WaitFailed;
            return batch;
        }
        if (fds[0].revents != 0) {
            batch.outcome = Outcome::Woken;
            return batch;
        }
        if (fds[1].revents != 0 && (fds[1].revents & POLLIN) == 0) {
            batch.outcome = Outcome::WaitFailed;
            return batch;
        }
        if (fds[1].revents != 0) {
            refresh();
        }
        // Events that hand out nothing (the folder's own open and close, ours
        // included, a subfolder's, a write not closed yet) only tell what is
        // being written: the wait goes on, until the time-out (however many
        // such events keep coming) or something to hand out.
        if (hasTaken() || ready == 0 || (timeoutMs >= 0 && Clock::now() >= deadline)) {
            break;
        }
    }
    FolderWriteActivity::Pending pending = std::exchange(taken_, {});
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
