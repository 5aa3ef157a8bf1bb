/*
 * Serves a PrinterEmulator on a pseudo-terminal so a client can open path_ like a serial port.
 * start opens the master, the slave and a wake pipe, then runs serve on a thread. serve uses ppoll
 * to wait for input or a due write. Bytes read from the master are stamped with simulated wire
 * arrival times in incoming_. Once they arrive they go to the printer, and its emissions queue in
 * outgoing_ with due times, then leave paced by byteTime_. stop writes to the wake pipe and joins;
 * a hang-up ends the loop and closes both ends.
 */
#include "emulator/PtyEmulatorServer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace emulator {

namespace {

// errno is read here, so callers throw straight after the failing call, before anything else can
// change it.
[[noreturn]] void throwErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// cfmakeraw turns off echo, line buffering and character translation, so the bytes pass through
// the pseudo-terminal unchanged.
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

// Resets the descriptor to -1, so stop, serve and start's cleanup can each call this without
// closing anything twice.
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

// A second start while the thread runs does nothing. If any step fails, every descriptor opened so
// far is closed and the error is rethrown without starting the thread.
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
        // A non-blocking master makes read and write return EAGAIN instead of stalling the loop;
        // ppoll does the waiting.
        const int flags = ::fcntl(master_, F_GETFL);
        if (flags < 0 || ::fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0) {
            throwErrno("fcntl O_NONBLOCK");
        }
        // stop writes one byte here to wake serve out of ppoll.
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
        // Only readability of the pipe matters, so the write's result is ignored.
        [[maybe_unused]] const ssize_t written = ::write(wakeWrite_, &wake, 1);
        thread_.join();
    }
    // After join the thread no longer touches the descriptors, so they can be closed here.
    closeLine();
    closeFd(wakeRead_);
    closeFd(wakeWrite_);
    serving_ = false;
}

void PtyEmulatorServer::setBaud(int baud) {
    using std::chrono::nanoseconds;
    // Each byte takes ten times 1/baud seconds. At 9600 baud that is 1,041,666 ns; a baud of zero
    // or less turns pacing off.
    byteTime_ =
        baud > 0 ? Clock::duration(nanoseconds(10'000'000'000LL / baud)) : Clock::duration{0};
}

// The loop ends on a wake byte, end of input, a read error, a hang-up or a ppoll failure other
// than EINTR.
void PtyEmulatorServer::serve() {
    lastInput_ = Clock::now();
    lineInFreeAt_ = lastInput_;
    lineOutFreeAt_ = lastInput_;
    while (master_ >= 0) {
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {master_, POLLIN, 0}};
        // POLLOUT is asked for only once the next byte's wire time is over; otherwise ppoll would
        // return at once while the line is still busy.
        if (!outgoing_.empty() && nextByteSent() <= Clock::now()) {
            fds[1].events |= POLLOUT;
        }
        // Paced bytes are a fraction of a millisecond apart: poll's own
        // millisecond time-out would stretch every byte.
        const Clock::time_point next = nextEvent();
        timespec wait{};
        timespec* timeout = nullptr;
        // With nothing pending, ppoll waits with no time-out until input or the wake byte.
        if (next != Clock::time_point::max()) {
            const auto left = std::max(next - Clock::now(), Clock::duration{0});
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            wait.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            wait.tv_nsec = static_cast<long>(ns % 1'000'000'000);
            timeout = &wait;
        }
        const int ready = ::ppoll(fds, 2, timeout, nullptr);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
        if ((fds[1].revents & POLLIN) && !readInput()) {
            break;
        }
        receiveArrived();
        // The silence is counted only once incoming_ is empty, so bytes still travelling on the
        // simulated wire do not count as a gap.
        if (printer_.midFrame() && incoming_.empty() &&
            Clock::now() - lastInput_ >= incompleteFrameTimeout_) {
            printer_.dropIncompleteFrame();
        }
        if (!writeDue()) {
            break;
        }
    }
    closeLine();
    serving_ = false;
}

// Returns true when there is nothing to read now (EAGAIN or EINTR), and false on end of input or
// any other error.
bool PtyEmulatorServer::readInput() {
    unsigned char buffer[512];
    const ssize_t count = ::read(master_, buffer, sizeof buffer);
    if (count < 0) {
        return errno == EAGAIN || errno == EINTR;
    }
    if (count == 0) {
        return false;
    }
    // The client's write lands at once; on the wire each byte takes its time
    // after the one before.
    const Clock::time_point now = Clock::now();
    for (ssize_t i = 0; i < count; ++i) {
        // Example: at 1 ms per byte, three bytes read at t arrive at t+1, t+2 and t+3; if the line
        // is busy until t+5, they arrive at t+6, t+7 and t+8.
        lineInFreeAt_ = std::max(lineInFreeAt_, now) + byteTime_;
        incoming_.push_back({lineInFreeAt_, buffer[i]});
    }
    return true;
}

// Bytes go to the printer one at a time, so lastInput_ is the arrival of the byte that completed
// each message, and each answer's delay counts from there.
void PtyEmulatorServer::receiveArrived() {
    const Clock::time_point now = Clock::now();
    while (!incoming_.empty() && incoming_.front().arrives <= now) {
        const Incoming byte = incoming_.front();
        incoming_.pop_front();
        ++bytesIn_;
        lastInput_ = byte.arrives;
        // Answers leave in order: one delayed answer holds back those after it.
        Clock::time_point previous = outgoing_.empty() ? lastInput_ : outgoing_.back().due;
        for (Emission& emission : printer_.receive(&byte.byte, 1)) {
            // Example: an answer with a 100 ms delay is due at t+100. A later answer with no delay
            // is due no earlier than t+100, so it cannot overtake.
            const Clock::time_point due =
                std::max(previous, lastInput_ + std::chrono::milliseconds(emission.delayMs));
            outgoing_.push_back({due, std::move(emission.bytes), emission.hangUp});
            previous = due;
        }
    }
}

// A hang-up or an empty emission happens at its due time; otherwise this is when the first byte
// has finished on the wire, starting from whichever is later of due and lineOutFreeAt_.
PtyEmulatorServer::Clock::time_point PtyEmulatorServer::nextByteSent() const {
    const Outgoing& next = outgoing_.front();
    if (next.hangUp || next.bytes.empty()) {
        return next.due;
    }
    return std::max(next.due, lineOutFreeAt_) + byteTime_;
}

// Returns false only for a hang-up; waiting, partial writes and EAGAIN return true. Example: at 1
// ms per byte with the line free 3.5 ms ago, three bytes are written now.
bool PtyEmulatorServer::writeDue() {
    while (!outgoing_.empty()) {
        Outgoing& next = outgoing_.front();
        const Clock::time_point now = Clock::now();
        if (next.due > now) {
            return true;
        }
        if (next.hangUp) {
            // Closing both ends removes the device; the client's next read fails.
            hungUp_ = true;
            return false;
        }
        // The bytes whose wire time is over by now, all of them unpaced.
        std::size_t count = next.bytes.size();
        Clock::time_point sent = std::max(next.due, lineOutFreeAt_);
        // With no pacing, the whole emission is written at once.
        if (byteTime_ > Clock::duration{0}) {
            count = 0;
            while (count < next.bytes.size() && sent + byteTime_ <= now) {
                sent += byteTime_;
                ++count;
            }
        }
        if (count == 0) {
            return true;
        }
        const ssize_t written = ::write(master_, next.bytes.data(), count);
        if (written < 0) {
            // EAGAIN: the client is not reading; poll says when it does.
            return errno == EAGAIN || errno == EINTR;
        }
        bytesOut_ += static_cast<unsigned long long>(written);
        if (byteTime_ > Clock::duration{0}) {
            // The line stays busy for exactly the bytes that were written, starting from where
            // sending began.
            lineOutFreeAt_ = std::max(next.due, lineOutFreeAt_) + byteTime_ * written;
        }
        // After a partial write, the rest stays at the front and waits for the next poll.
        next.bytes.erase(next.bytes.begin(), next.bytes.begin() + written);
        if (!next.bytes.empty()) {
            return true;
        }
        outgoing_.pop_front();
    }
    return true;
}

// Returns the earliest of the next arrival, the next byte sent and the incomplete-frame deadline;
// time_point::max means there is nothing to wait for.
PtyEmulatorServer::Clock::time_point PtyEmulatorServer::nextEvent() const {
    Clock::time_point next = Clock::time_point::max();
    if (!incoming_.empty()) {
        next = incoming_.front().arrives;
    }
    if (!outgoing_.empty()) {
        next = std::min(next, nextByteSent());
    }
    if (printer_.midFrame() && incoming_.empty()) {
        next = std::min(next, lastInput_ + incompleteFrameTimeout_);
    }
    return next;
}

// Closing the slave as well as the master removes the device, so the client's next read fails.
void PtyEmulatorServer::closeLine() {
    closeFd(master_);
    closeFd(slave_);
}

}  // namespace emulator
