#include "intake/FolderWriteActivity.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint32_t kEvents = IN_CREATE | IN_MODIFY | IN_OPEN | IN_CLOSE_WRITE |
                                  IN_CLOSE_NOWRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE |
                                  IN_ONLYDIR | IN_EXCL_UNLINK;

}  // namespace

bool FolderWriteActivity::open(const std::filesystem::path& folder) {
    close();
    FileDescriptor fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!fd.valid() || ::inotify_add_watch(fd.get(), folder.c_str(), kEvents) < 0) {
        const int cause = errno;
        fd.reset();
        errno = cause;
        return false;
    }
    events_ = std::move(fd);
    return true;
}

void FolderWriteActivity::close() {
    events_.reset();
    states_.clear();
}

FolderWriteActivity::State FolderWriteActivity::state(const std::string& name) const {
    const auto found = states_.find(name);
    return found == states_.end() ? State::Unknown : found->second;
}

FolderWriteActivity::Pending FolderWriteActivity::takePending() {
    Pending pending;
    if (!events_.valid()) {
        return pending;
    }
    // Aligned for the records; large enough for several with the longest name.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
        const ssize_t length = ::read(events_.get(), buffer, sizeof buffer);
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno != EAGAIN) {
                pending.error = errno;
            }
            return pending;
        }
        for (ssize_t offset = 0; offset + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
            inotify_event event;
            std::memcpy(&event, buffer + offset, sizeof event);
            const char* text = buffer + offset + sizeof event;
            offset += static_cast<ssize_t>(sizeof event + event.len);
            if ((event.mask & IN_Q_OVERFLOW) != 0) {
                // What was known may no longer hold.
                states_.clear();
                pending.overflow = true;
                continue;
            }
            if ((event.mask & IN_IGNORED) != 0) {
                pending.lost = true;
                return pending;
            }
            if ((event.mask & IN_ISDIR) != 0 || event.len == 0) {
                continue;
            }
            // The name is padded with zero bytes up to len.
            std::string name(text, ::strnlen(text, event.len));
            if ((event.mask & (IN_DELETE | IN_MOVED_FROM)) != 0) {
                states_.erase(name);
            } else if ((event.mask & (IN_CREATE | IN_MODIFY)) != 0) {
                states_[name] = State::Writing;
            } else if ((event.mask & IN_OPEN) != 0) {
                // Whether this open may write is not told: a file opened
                // again after its close (to append the rest) is not complete
                // until it is closed again.
                State& state = states_[name];
                if (state != State::Writing) {
                    state = State::Opened;
                }
            } else if ((event.mask & IN_CLOSE_NOWRITE) != 0) {
                // The open was a reader's (ours included). Opens that came
                // together may be told as one, so a writer may still hold
                // it: the events no longer tell, and the look for writers
                // and the settling decide.
                const auto found = states_.find(name);
                if (found != states_.end() && found->second == State::Opened) {
                    states_.erase(found);
                }
            } else if ((event.mask & IN_CLOSE_WRITE) != 0) {
                // A close by one writer while another still writes is
                // followed by that one's changes, which make it Writing again.
                states_[name] = State::Closed;
                pending.completed.push_back(std::move(name));
            } else if ((event.mask & IN_MOVED_TO) != 0) {
                states_[name] = State::MovedIn;
                pending.completed.push_back(std::move(name));
            }
        }
    }
}
