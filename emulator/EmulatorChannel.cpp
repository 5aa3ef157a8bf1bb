/*
 * Connects the library's channel interface to an in-memory PrinterEmulator. write hands bytes to
 * the printer and queues its emissions, either as arrived bytes or as late ones with a delay.
 * readByte releases them, comparing each late message's delay with the read time-out for the type
 * last set. A hang-up emission cuts the line until the next connect, and connect, disconnect and
 * flushBuffer all drop unread answer bytes.
 */
#include "emulator/EmulatorChannel.h"

namespace emulator {

// Pings use the ping time-out, series the ack-plus one and blobs the binary one; any other type
// uses the default.
int ChannelTimeouts::forType(OptionMessageType type) const {
    switch (type) {
        case OptionMessageType::Short:
            return pingMs;
        case OptionMessageType::AckPlus:
            return ackPlusMs;
        case OptionMessageType::Binary:
            return binaryMs;
        default:
            return defaultMs;
    }
}

EmulatorChannel::EmulatorChannel(PrinterEmulator& printer, ChannelTimeouts timeouts)
    : printer_(printer), timeouts_(timeouts) {}

bool EmulatorChannel::connect() {
    ++connects_;
    lastError_.clear();
    if (connectFailure_) {
        lastError_ = *connectFailure_;
        connected_ = false;
        return false;
    }
    // Reopening the line brings a hung-up printer back; a port opens with the
    // ping time-outs applied.
    connected_ = true;
    hungUp_ = false;
    timeoutType_ = OptionMessageType::Short;
    discardInput();
    return true;
}

void EmulatorChannel::disconnect() {
    ++disconnects_;
    connected_ = false;
    discardInput();
}

bool EmulatorChannel::setResponseTimeout(OptionMessageType type) {
    ++timeoutChanges_;
    if (!connected_) {
        return false;
    }
    timeoutType_ = type;
    return true;
}

bool EmulatorChannel::flushBuffer() {
    ++flushes_;
    if (!connected_) {
        lastError_ = kNotConnectedText;
        return false;
    }
    // A late answer has arrived by the time the next command goes out, so the
    // flush in front of it throws that away too.
    discardInput();
    return true;
}

bool EmulatorChannel::write(unsigned char const* data, unsigned long long length) {
    if (!connected_) {
        lastError_ = kNotConnectedText;
        return false;
    }
    writes_.emplace_back(data, data + length);
    // Writes on a hung-up line still succeed and are recorded, but the printer never receives
    // them.
    if (hungUp_) {
        return true;
    }
    for (Emission& emission : printer_.receive(data, static_cast<std::size_t>(length))) {
        if (emission.hangUp) {
            hungUp_ = true;
            discardInput();
            return true;
        }
        // Once one message is late, later ones queue behind it even with no delay, so answers keep
        // the order the printer sent them in.
        if (emission.delayMs > 0 || !late_.empty()) {
            late_.push_back({emission.delayMs, std::move(emission.bytes)});
        } else {
            arrived_.insert(arrived_.end(), emission.bytes.begin(), emission.bytes.end());
        }
    }
    return true;
}

bool EmulatorChannel::read(unsigned char* buffer, unsigned long long length) {
    // Stops at the first byte that does not come; bytes read before it stay in the buffer.
    for (unsigned long long i = 0; i < length; ++i) {
        if (!readByte(buffer + i)) {
            return false;
        }
    }
    return true;
}

bool EmulatorChannel::readByte(unsigned char* byte) {
    if (!connected_) {
        return failRead(kNotConnectedText);
    }
    if (hungUp_) {
        lastError_ = kHangUpText;
        return failRead(kHangUpText);
    }
    // Each late message is weighed on its own delay, not added to earlier ones. With the default
    // 500 ms, a 2000 ms answer fails this read with a time-out, yet its bytes stay, and the next
    // read without a flush returns them.
    if (arrived_.empty() && !late_.empty()) {
        Pending next = std::move(late_.front());
        late_.pop_front();
        const bool inTime = next.delayMs <= timeouts_.forType(timeoutType_);
        // Too late for this read: it comes in just after the time-out, where
        // only a read without a flush in between would still find it.
        arrived_.insert(arrived_.end(), next.bytes.begin(), next.bytes.end());
        if (!inTime) {
            return failRead(kReadTimeoutText);
        }
    }
    if (arrived_.empty()) {
        return failRead(kReadTimeoutText);
    }
    *byte = arrived_.front();
    arrived_.pop_front();
    readError_.clear();
    return true;
}

// Only a scripted connect failure makes the port unavailable; being disconnected does not.
bool EmulatorChannel::isAvailable() {
    if (connectFailure_) {
        lastError_ = *connectFailure_;
        return false;
    }
    return true;
}

std::size_t EmulatorChannel::pendingBytes() const {
    std::size_t count = arrived_.size();
    for (const Pending& pending : late_) {
        count += pending.bytes.size();
    }
    return count;
}

void EmulatorChannel::discardInput() {
    arrived_.clear();
    late_.clear();
}

bool EmulatorChannel::failRead(const char* text) {
    readError_ = text;
    return false;
}

}  // namespace emulator
