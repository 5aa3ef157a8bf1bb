#include "emulator/PtyEmulatorServer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace emulator {

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void makeRaw(int fd) {
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        throwErrno("tcgetattr");
    }
    ::cfmakeraw(&settings);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        throwErrno("tcsetattr");
    }
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

PtyEmulatorServer::PtyEmulatorServer(PrinterEmulator& printer,
                                     std::chrono::milliseconds incompleteFrameTimeout)
    : printer_(printer), incompleteFrameTimeout_(incompleteFrameTimeout) {}

PtyEmulatorServer::~PtyEmulatorServer() {
    stop();
}

void PtyEmulatorServer::start() {
    if (thread_.joinable()) {
        return;
    }
    try {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0) {
            throwErrno("posix_openpt");
        }
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
            throwErrno("grantpt/unlockpt");
        }
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) != 0) {
            throwErrno("ptsname_r");
        }
        path_ = name;
        // Held open for the server's whole life: with no slave open the master
        // reads EIO, which would happen every time a client disconnects.
        slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0) {
            throwErrno("open pseudo-terminal slave");
        }
        makeRaw(slave_);
        const int flags = ::fcntl(master_, F_GETFL);
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
            throwErrno("fcntl O_NONBLOCK");
        }
        int wake[2];
        if (::pipe2(wake, O_CLOEXEC) != 0) {
            throwErrno("pipe2");
        }
        wakeRead_ = wake[0];
        wakeWrite_ = wake[1];
    } catch (...) {
        closeLine();
        closeFd(wakeRead_);
        closeFd(wakeWrite_);
        throw;
    }
    serving_ = true;
    thread_ = std::thread([this] { serve(); });
}

void PtyEmulatorServer::stop() {
    if (thread_.joinable()) {
        const char wake = 0;
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &wake, 1);
        thread_.join();
    }
    closeLine();
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
    serving_ = false;
}

void PtyEmulatorServer::serve() {
    lastInput_ = Clock::now();
    while (master_ >= 0) {
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {master_, POLLIN, 0}};
        if (!outgoing_.empty() && outgoing_.front().due <= Clock::now()) {
            fds[1].events |= POLLOUT;
        }
        const int ready = ::poll(fds, 2, pollTimeoutMs());
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if ((fds[1].revents & POLLIN) && !readInput()) {
            break;
        }
        if (printer_.midFrame() && Clock::now() - lastInput_ >= incompleteFrameTimeout_) {
            printer_.dropIncompleteFrame();
        }
        if (!writeDue()) {
            break;
        }
    }
    closeLine();
    serving_ = false;
}

bool PtyEmulatorServer::readInput() {
    unsigned char buffer[512];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    if (count == 0) {
        return false;
    }
    lastInput_ = Clock::now();
    // Answers leave in order: one delayed answer holds back those after it.
    Clock::time_point previous = outgoing_.empty() ? lastInput_ : outgoing_.back().due;
    for (Emission& emission : printer_.receive(buffer, static_cast<std::size_t>(count))) {
        const Clock::time_point due =
            std::max(previous, lastInput_ + std::chrono::milliseconds(emission.delayMs));
        outgoing_.push_back({due, std::move(emission.bytes), emission.hangUp});
        previous = due;
    }
    return true;
}

bool PtyEmulatorServer::writeDue() {
    while (!outgoing_.empty() && outgoing_.front().due <= Clock::now()) {
        Outgoing& next = outgoing_.front();
        if (next.hangUp) {
            // Closing both ends removes the device; the client's next read fails.
            hungUp_ = true;
            return false;
        }
        while (!next.bytes.empty()) {
            const ssize_t written = ::write(master_, next.bytes.data(), next.bytes.size());
            if (written < 0) {
                // EAGAIN: the client is not reading; poll says when it does.
                return errno == EAGAIN || errno == EINTR;
            }
            next.bytes.erase(next.bytes.begin(), next.bytes.begin() + written);
        }
        outgoing_.pop_front();
    }
    return true;
}

int PtyEmulatorServer::pollTimeoutMs() const {
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const Clock::time_point now = Clock::now();
    long long timeout = -1;
    if (!outgoing_.empty() && outgoing_.front().due > now) {
        timeout = duration_cast<milliseconds>(outgoing_.front().due - now).count() + 1;
    }
    if (printer_.midFrame()) {
        const long long idle =
            duration_cast<milliseconds>(lastInput_ + incompleteFrameTimeout_ - now).count() + 1;
        timeout = timeout < 0 ? idle : std::min(timeout, idle);
    }
    return static_cast<int>(std::max(timeout, -1LL));
}

void PtyEmulatorServer::closeLine() {
    closeFd(master_);
    closeFd(slave_);
}

}  // namespace emulator
