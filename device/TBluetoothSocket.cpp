/*
 * Runs the Serial Port service client over Bluetooth. Connect looks the device up by name through
 * the injected BluetoothStack, paired devices first, and asks the stack for the RFCOMM channel. It
 * then opens a socket, sets the receive and send time-outs, and connects non-blocking under its
 * own deadline. Failed socket calls store errno in currentErrno_, which getCurrentError turns into
 * text, while lastError_ holds operator text. Reads and writes loop until the whole length has
 * moved. isAvailable tests the open socket with a short poll, a peek and an empty send.
 */
#include "device/TBluetoothSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cwchar>
#include <iterator>
#include <utility>

#include "device/CFG.h"
#include "device/SystemErrorText.h"
#include "device/WideStringToUtf8.h"

namespace {

constexpr int kLivenessWaitMs = 10;
// Largest piece handed to one send or receive call.
constexpr unsigned long long kMaxTransfer = 1ULL << 30;

// Errors of the empty send that mean the connection is gone. Linux reports a
// connection closed under the sender with EPIPE where Winsock reports a reset.
constexpr std::array kDeadConnectionErrors = {ENETDOWN, ECONNABORTED, ECONNRESET, ENOTCONN, EPIPE};

// Maps a message type to its receive time-out in milliseconds. Short uses the ping time-out, and
// any unlisted type uses the default.
int receiveTimeoutMs(OptionMessageType type) {
    switch (type) {
        case OptionMessageType::Binary:
            return CFG::BLUETOOTH_READ_TIMEOUT_BINARY;
        case OptionMessageType::AckPlus:
            return CFG::BLUETOOTH_READ_TIMEOUT_ACKPLUS;
        case OptionMessageType::Short:
            return CFG::BLUETOOTH_READ_TIMEOUT_PING;
        default:
            return CFG::BLUETOOTH_READ_TIMEOUT_DEFAULT;
    }
}

bool setTimeoutOption(int socket, int option, int ms) {
    timeval value{};
    // Splits milliseconds into a timeval, so 2500 becomes 2 seconds and 500000 microseconds. A
    // zero time-out makes the socket block without limit.
    value.tv_sec = ms / 1000;
    value.tv_usec = (ms % 1000) * 1000;
    return setsockopt(socket, SOL_SOCKET, option, &value, sizeof value) == 0;
}

}  // namespace

TBluetoothSocket::TBluetoothSocket(std::unique_ptr<BluetoothStack> stack)
    : stack_(std::move(stack)) {}

// A socket left open would outlive the channel as a leaked descriptor.
TBluetoothSocket::~TBluetoothSocket() {
    closeSocket();
}

bool TBluetoothSocket::failSocketCall() {
    currentErrno_ = errno;
    return false;
}

std::string TBluetoothSocket::getCurrentError() const {
    // Zero means no socket call has failed since connect started, or the peer closed during a read
    // or flush, so a generic Bluetooth text is returned.
    if (currentErrno_ == 0) {
        return "Eroare necunoscuta in modulul de Bluetooth!";
    }
    return systemErrorText(currentErrno_);
}

void TBluetoothSocket::closeSocket() {
    if (socket_ >= 0) {
        ::close(socket_);
        socket_ = -1;
    }
}

bool TBluetoothSocket::connect() {
    lastError_.clear();
    // Closes any earlier socket, so each connect starts from a fresh lookup and a fresh
    // descriptor.
    disconnect();
    // The name ends at the first NUL or at the end of the array, so a name that fills the whole
    // array needs no terminator.
    const std::wstring name(CFG::BT_DEVICE_NAME,
                            wcsnlen(CFG::BT_DEVICE_NAME, std::size(CFG::BT_DEVICE_NAME)));
    return connectSPP(name.c_str());
}

bool TBluetoothSocket::connectSPP(wchar_t const* deviceName) {
    currentErrno_ = 0;
    unsigned long long address = 0;
    if (!findDeviceByName(deviceName, address)) {
        lastError_ = "Dispozitivul Bluetooth cu numele: " + WideStringToUtf8(deviceName) +
                     " nu a fost gasit!\r\n";
        return false;
    }
    unsigned long channel = 0;
    if (!findRfcommChannel(address, channel)) {
        lastError_ = "Serviciul SPP nu este disponibil pentru dispozitivul Bluetooth selectat!\r\n";
        return false;
    }
    socket_ = stack_->openRfcommSocket();
    if (socket_ < 0) {
        failSocketCall();
        socket_ = -1;
        lastError_ = getCurrentError();
        return false;
    }
    // The socket starts with the ping receive time-out until setResponseTimeout picks one for the
    // message type.
    if (!setTimeouts(CFG::BLUETOOTH_READ_TIMEOUT_PING)) {
        lastError_ = getCurrentError();
        disconnect();
        return false;
    }
    if (!connectSocket(address, channel)) {
        lastError_ =
            "Conectarea cu dispozitivul Bluetooth selectat nu a reusit!\r\n" + getCurrentError();
        disconnect();
        return false;
    }
    return true;
}

bool TBluetoothSocket::findDeviceByName(wchar_t const* deviceName, unsigned long long& address) {
    const std::string wanted = WideStringToUtf8(deviceName);
    // No name configured must not pick whichever device has no name either.
    if (wanted.empty()) {
        return false;
    }
    bool found = false;
    // Returns true for the first device whose name matches exactly and stores its address. A
    // device reported with a null name never matches.
    const BluetoothStack::DeviceVisitor match = [&](unsigned long long candidate,
                                                    char const* name) {
        if (name == nullptr || wanted != name) {
            return false;
        }
        address = candidate;
        found = true;
        return true;
    };
    // A paired printer is found even while it is not discoverable; the
    // inquiry is left for a printer that was never paired with this computer.
    stack_->forEachPairedDevice(match);
    if (!found) {
        stack_->forEachNearbyDevice(match);
    }
    if (!found) {
        return false;
    }
    deviceAddress_ = address;
    return true;
}

bool TBluetoothSocket::findRfcommChannel(unsigned long long address, unsigned long& channel) {
    int errorNumber = 0;
    // NotFound gets its own message. Failed records the lookup's error number in currentErrno_ so
    // that getCurrentError can report it.
    switch (stack_->findSerialPortChannel(address, channel, errorNumber)) {
        case BluetoothStack::ServiceLookup::Found:
            return true;
        case BluetoothStack::ServiceLookup::NotFound:
            lastError_ = "No SPP service found on the device\n";
            return false;
        case BluetoothStack::ServiceLookup::Failed:
            break;
    }
    currentErrno_ = errorNumber;
    lastError_ = "SDP lookup failed: " + std::to_string(errorNumber) + "\n";
    return false;
}

void TBluetoothSocket::disconnect() {
    if (socket_ >= 0) {
        closeSocket();
        deviceAddress_ = 0;
    }
}

bool TBluetoothSocket::setTimeouts(int receiveMs) {
    // The send time-out is always the configured write default; only the receive time-out follows
    // the message type.
    if (!setTimeoutOption(socket_, SO_RCVTIMEO, receiveMs) ||
        !setTimeoutOption(socket_, SO_SNDTIMEO, CFG::BLUETOOTH_WRITE_TIMEOUT_DEFAULT)) {
        return failSocketCall();
    }
    return true;
}

// A blocking connect on Linux is cut at the socket's send time-out, shorter
// than paging or pairing may take; so the connect runs non-blocking and waits
// on a time-out of its own.
bool TBluetoothSocket::connectSocket(unsigned long long address, unsigned long channel) {
    const int flags = fcntl(socket_, F_GETFL);
    // Non-blocking mode makes the connect return at once, usually with EINPROGRESS, so that
    // waitForConnection can bound how long it takes.
    if (flags < 0 || fcntl(socket_, F_SETFL, flags | O_NONBLOCK) != 0) {
        return failSocketCall();
    }
    // An immediate success skips the wait. Any error other than EINPROGRESS ends the attempt with
    // errno recorded.
    if (stack_->connectRfcomm(socket_, address, channel) != 0) {
        if (errno != EINPROGRESS) {
            return failSocketCall();
        }
        if (!waitForConnection()) {
            return false;
        }
    }
    // The original flags are restored so that later send and recv calls block and honour the
    // socket time-outs.
    if (fcntl(socket_, F_SETFL, flags) != 0) {
        return failSocketCall();
    }
    return true;
}

bool TBluetoothSocket::waitForConnection() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(CFG::BLUETOOTH_CONNECT_TIMEOUT);
    pollfd watched{socket_, POLLOUT, 0};
    for (;;) {
        // The remaining time is recomputed after each interrupted poll and rounded up, so 0.4 ms
        // left still polls for 1 ms. A deadline already passed polls with 0.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        const int ready = poll(&watched, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
        if (ready > 0) {
            break;
        }
        if (ready == 0) {
            currentErrno_ = ETIMEDOUT;
            return false;
        }
        if (errno != EINTR) {
            return failSocketCall();
        }
    }
    int error = 0;
    socklen_t size = sizeof error;
    // Being writable only says the connect finished. SO_ERROR tells whether it succeeded, and its
    // value becomes the current error.
    if (getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        return failSocketCall();
    }
    currentErrno_ = error;
    return error == 0;
}

bool TBluetoothSocket::setResponseTimeout(OptionMessageType type) {
    // A closed socket fails here without setting either error.
    if (socket_ < 0) {
        return false;
    }
    if (!setTimeouts(receiveTimeoutMs(type))) {
        lastError_ = getCurrentError();
        return false;
    }
    return true;
}

bool TBluetoothSocket::write(unsigned char const* data, unsigned long long length) {
    if (socket_ < 0) {
        currentErrno_ = ENOTCONN;
        return false;
    }
    while (length > 0) {
        // Each send passes at most kMaxTransfer bytes and may take fewer, so the loop advances by
        // what was sent. MSG_NOSIGNAL turns a closed peer into EPIPE instead of a SIGPIPE that
        // would end the process.
        const ssize_t sent = ::send(socket_, data, std::min(length, kMaxTransfer), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return failSocketCall();
        }
        data += sent;
        length -= static_cast<unsigned long long>(sent);
    }
    return true;
}

bool TBluetoothSocket::read(unsigned char* buffer, unsigned long long length) {
    if (socket_ < 0) {
        currentErrno_ = ENOTCONN;
        return false;
    }
    while (length > 0) {
        // A short recv is normal on a stream, so the loop keeps reading until all length bytes
        // have arrived or a call fails.
        const ssize_t received = ::recv(socket_, buffer, std::min(length, kMaxTransfer), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0) {
            // EAGAIN here is the receive time-out running out.
            return failSocketCall();
        }
        if (received == 0) {
            // The peer closed the connection; no system error goes with it.
            currentErrno_ = 0;
            return false;
        }
        buffer += received;
        length -= static_cast<unsigned long long>(received);
    }
    return true;
}

bool TBluetoothSocket::flushBuffer() {
    if (socket_ < 0) {
        return false;
    }
    int waiting = 0;
    // FIONREAD gives the bytes already queued. Only that many are drained, so data arriving
    // afterwards stays queued.
    if (ioctl(socket_, FIONREAD, &waiting) != 0) {
        failSocketCall();
        lastError_ = getCurrentError();
        return false;
    }
    std::array<unsigned char, 4096> discard;
    while (waiting > 0) {
        const ssize_t received =
            ::recv(socket_, discard.data(), std::min<std::size_t>(discard.size(), waiting), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            currentErrno_ = received == 0 ? 0 : errno;
            lastError_ = getCurrentError();
            return false;
        }
        waiting -= static_cast<int>(received);
    }
    return true;
}

bool TBluetoothSocket::isAvailable() {
    lastError_.clear();
    return isSocketAlive(socket_, kLivenessWaitMs);
}

bool TBluetoothSocket::isSocketAlive(int socket, int waitMs) {
    if (socket < 0) {
        return false;
    }
    pollfd watched{socket, POLLIN, 0};
    int ready = 0;
    do {
        // Waits up to waitMs for input or a hang-up. An interrupted poll restarts with the full
        // wait.
        ready = poll(&watched, 1, waitMs);
    } while (ready < 0 && errno == EINTR);
    if (ready < 0) {
        return false;
    }
    unsigned char byte = 0;
    if (ready > 0) {
        // A readable socket that peeks 0 bytes was closed by the peer. Peeking leaves queued data
        // for the next read.
        const ssize_t peeked = ::recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (peeked == 0) {
            return false;
        }
        if (peeked < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
    }
    // The empty non-blocking send runs whether or not input arrived, and it succeeding means the
    // connection is alive.
    if (::send(socket, &byte, 0, MSG_NOSIGNAL | MSG_DONTWAIT) == 0) {
        return true;
    }
    // Any send error outside the list, such as EAGAIN, counts as a live connection.
    return std::find(kDeadConnectionErrors.begin(), kDeadConnectionErrors.end(), errno) ==
           kDeadConnectionErrors.end();
}
