/*
 * Drives a serial device through a descriptor that is opened non-blocking and held exclusively.
 * The device is set to raw 8-bit lines with the chosen parity, no flow control, and DTR and RTS
 * dropped. Reads and writes do their own waiting with poll, against steady-clock deadlines from
 * the active time-out set. setTimeout chooses that set by message type, and connect resets it to
 * the ping set. Failures return a value and keep the errno in lastErrno_, while purge, sendArray
 * and getArray throw when no port is open.
 */
#include "device/Tserial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "device/CFG.h"
#include "device/SerialBaudRate.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(int milliseconds) {
    // Negative time-outs count as zero, so the deadline is now and a wait succeeds only if the
    // descriptor is already ready.
    return Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
}

int millisecondsLeft(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // Clamped to 0..INT_MAX because poll takes an int. A passed deadline must not go negative,
    // since a negative poll time-out waits forever.
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits until the descriptor is ready for the events or the deadline passes.
// 1: ready; 0: timed out; -1: failed with errno set (a hang-up counts as EIO).
int waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int result = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (result < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (result == 0) {
            // With 0.7 ms left millisecondsLeft gives 0, so poll returns at once and the loop
            // repeats until the deadline has really passed.
            if (Clock::now() < deadline) {
                continue;  // poll rounds down to whole milliseconds
            }
            return 0;
        }
        if (entry.revents & events) {
            return 1;
        }
        if (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            errno = EIO;
            return -1;
        }
    }
}

struct StandardSpeed {
    unsigned long rate;
    speed_t code;
};

// Rates that have a termios speed code; any other rate is set through termios2 after the standard
// attributes are written.
constexpr StandardSpeed kStandardSpeeds[] = {
    {50, B50},         {75, B75},         {110, B110},         {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},         {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},       {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},   {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000},
};

bool applyLineSettings(int fd, unsigned long baudRate, serial_parity parity) {
    if (baudRate == 0) {
        errno = EINVAL;
        return false;
    }
    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return false;
    }
    ::cfmakeraw(&settings);
    // cfmakeraw already turns off echo and line processing. These lines force 8 data bits, one
    // stop bit, no parity and no hardware flow control, ignore the modem control lines and enable
    // the receiver.
    settings.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    if (parity == spODD) {
        settings.c_cflag |= PARENB | PARODD;
    } else if (parity == spEVEN) {
        settings.c_cflag |= PARENB;
    }
    settings.c_iflag &= ~(IXON | IXOFF | IXANY);
    settings.c_cc[VMIN] = 1;
    settings.c_cc[VTIME] = 0;

    const auto* standard =
        std::find_if(std::begin(kStandardSpeeds), std::end(kStandardSpeeds),
                     [baudRate](const StandardSpeed& s) { return s.rate == baudRate; });
    if (standard != std::end(kStandardSpeeds)) {
        ::cfsetispeed(&settings, standard->code);
        ::cfsetospeed(&settings, standard->code);
    }
    // For a nonstandard rate such as 14400, the attributes are first written with the port's old
    // speed. termios2 then replaces that speed.
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        return false;
    }
    return standard != std::end(kStandardSpeeds) || setNonStandardBaudRate(fd, baudRate);
}

// Opens a serial device for this program alone: another program that holds it
// (or takes it later) is refused, like an exclusive open on other systems.
int openExclusive(char const* path) {
    // O_NONBLOCK stops open from waiting on a modem line. It stays set, since every read and write
    // waits through poll.
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return -1;
    }
    int error = 0;
    // The checks fail in order: not a terminal, locked by another open, then TIOCEXCL refused. The
    // first error is saved and put back into errno after close, which could overwrite it.
    if (!::isatty(fd)) {
        error = ENOTTY;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        error = errno;
    } else if (::ioctl(fd, TIOCEXCL) != 0) {
        error = errno;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// TIOCNXCL lifts the exclusive mode before close so that the port can be opened again.
void closeExclusive(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

}  // namespace

// Time-outs are read from CFG once, at construction. Each of the four sets pairs its read time-out
// with the same write time-out, and the object starts on the ping set.
Tserial::Tserial()
    : readTimeoutDefault_(CFG::SERIAL_READ_TIMEOUT_DEFAULT),
      writeTimeout_(CFG::SERIAL_WRITE_TIMEOUT_DEFAULT),
      readTimeoutPing_(CFG::SERIAL_READ_TIMEOUT_PING),
      readTimeoutBinary_(CFG::SERIAL_READ_TIMEOUT_BINARY),
      readTimeoutAckPlus_(CFG::SERIAL_READ_TIMEOUT_ACKPLUS),
      defaultSet_{readTimeoutDefault_, writeTimeout_},
      pingSet_{readTimeoutPing_, writeTimeout_},
      binarySet_{readTimeoutBinary_, writeTimeout_},
      ackPlusSet_{readTimeoutAckPlus_, writeTimeout_},
      current_(pingSet_) {}

Tserial::~Tserial() {
    closeHandle();
}

void Tserial::closeHandle() {
    if (fd_ >= 0) {
        closeExclusive(fd_);
        fd_ = -1;
    }
}

bool Tserial::fail(int errorNumber) {
    lastErrno_ = errorNumber;
    return false;
}

int Tserial::connect(char const* path, unsigned long baudRate, serial_parity parity) {
    closeHandle();
    lastErrno_ = 0;
    if (path == nullptr || *path == '\0') {
        return kNoPortName;
    }
    if (std::strlen(path) > kMaxPathLength) {
        lastErrno_ = ENAMETOOLONG;
        return kOpenFailed;
    }
    portName_ = path;
    baudRate_ = baudRate;
    parity_ = parity;

    const int fd = openExclusive(path);
    if (fd < 0) {
        lastErrno_ = errno;
        return kOpenFailed;
    }
    current_ = pingSet_;
    if (!applyLineSettings(fd, baudRate_, parity_)) {
        lastErrno_ = errno;
        closeExclusive(fd);
        return kLineStateFailed;
    }
    // DTR and RTS stay off; a pseudo-terminal has no modem lines and refuses.
    int modemLines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd, TIOCMBIC, &modemLines);
    // fd_ is set only after the line settings succeed, so a half-configured port is never kept.
    fd_ = fd;
    return kOk;
}

void Tserial::disconnect() {
    if (fd_ >= 0) {
        ::tcflush(fd_, TCIOFLUSH);
        closeHandle();
    }
}

bool Tserial::purge() {
    if (fd_ < 0) {
        throw std::runtime_error("Invalid serial handle: purge");
    }
    if (::tcflush(fd_, TCIOFLUSH) != 0) {
        return fail(errno);
    }
    return true;
}

bool Tserial::setTimeout(OptionMessageType type) {
    if (fd_ < 0) {
        return fail(EBADF);
    }
    switch (type) {
        case OptionMessageType::Short:
            current_ = pingSet_;
            break;
        case OptionMessageType::AckPlus:
            current_ = ackPlusSet_;
            break;
        case OptionMessageType::Binary:
            current_ = binarySet_;
            break;
        default:
            current_ = defaultSet_;
            break;
    }
    return true;
}

bool Tserial::sendArray(unsigned char const* data, unsigned long length) {
    if (fd_ < 0) {
        throw std::runtime_error("Invalid serial handle: sendArray");
    }
    // One deadline covers the whole array. A port that keeps accepting a few bytes at a time still
    // fails once the write time-out has passed in total.
    const auto deadline = deadlineAfter(current_.writeMs);
    unsigned long written = 0;
    while (written < length) {
        const ssize_t n = ::write(fd_, data + written, length - written);
        if (n > 0) {
            written += static_cast<unsigned long>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Reaching here means n was 0 or errno was EAGAIN: the output buffer is full, so the loop
        // waits for room until the deadline.
        if (n < 0 && errno != EAGAIN) {
            return fail(errno);
        }
        const int ready = waitFor(fd_, POLLOUT, deadline);
        if (ready == 0) {
            return fail(ETIMEDOUT);  // only part of the data went out
        }
        if (ready < 0) {
            return fail(errno);
        }
    }
    lastErrno_ = 0;
    return true;
}

int Tserial::getArray(unsigned char* buffer, unsigned long length) {
    if (fd_ < 0) {
        throw std::runtime_error("Invalid serial handle: getArray");
    }
    lastErrno_ = 0;
    for (unsigned long i = 0; i < length; ++i) {
        // The time-out is the longest pause allowed before each byte.
        const auto deadline = deadlineAfter(current_.readMs);
        for (;;) {
            const int ready = waitFor(fd_, POLLIN, deadline);
            if (ready == 0) {
                // A time-out returns 0 with lastErrno_ still 0, which callers read as a read
                // time-out rather than a system error.
                return 0;
            }
            if (ready < 0) {
                lastErrno_ = errno;
                return 0;
            }
            const ssize_t n = ::read(fd_, buffer + i, 1);
            if (n == 1) {
                break;
            }
            if (n == 0) {
                lastErrno_ = EIO;  // the other end hung up
                return 0;
            }
            if (errno != EINTR && errno != EAGAIN) {
                lastErrno_ = errno;
                return 0;
            }
        }
    }
    // Success always returns the full length. A partial read returns 0, and the bytes already read
    // stay in the buffer.
    return static_cast<int>(length);
}

bool Tserial::getChar(unsigned char* byte) {
    return getArray(byte, 1) == 1;
}

// Returns an errno value, or 0 when the port can be opened exclusively right now. It leaves no
// port open and changes no member.
int Tserial::probe(char const* path) {
    if (path == nullptr || std::strlen(path) > kMaxPathLength) {
        return ENAMETOOLONG;
    }
    const int fd = openExclusive(path);
    if (fd < 0) {
        return errno;
    }
    closeExclusive(fd);
    return 0;
}
