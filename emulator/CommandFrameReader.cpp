/*
 * Assembles the printer's incoming messages byte by byte. With no frame open, push answers a
 * short-message byte at once and skips any other byte that is not STX. After an STX it collects
 * bytes until the length taken from LEN is reached, and finishFrame then checks the frame.
 */
#include "emulator/CommandFrameReader.h"

#include <utility>

namespace emulator {

std::optional<IncomingMessage> CommandFrameReader::push(unsigned char byte) {
    if (frame_.empty()) {
        if (WireFormat::isShortMessage(byte)) {
            IncomingMessage message;
            message.raw = {byte};
            message.request.command = byte;
            return message;
        }
        if (byte != WireFormat::kStx) {
            // Line noise between messages: the printer waits for the next STX.
            ++ignored_;
            return std::nullopt;
        }
        frame_.push_back(byte);
        return std::nullopt;
    }
    frame_.push_back(byte);
    // The second byte is LEN; the frame ends once it holds LEN minus kLenOffset bytes, STX
    // included, whatever values those bytes have.
    if (frame_.size() == 2) {
        if (byte < WireFormat::kMinLen) {
            return finishFrame();
        }
        expected_ = static_cast<std::size_t>(byte) - WireFormat::kLenOffset;
        return std::nullopt;
    }
    if (frame_.size() < expected_) {
        return std::nullopt;
    }
    return finishFrame();
}

IncomingMessage CommandFrameReader::finishFrame() {
    IncomingMessage message;
    message.kind = IncomingMessage::Kind::Malformed;
    // Clearing after the move leaves frame_ certainly empty, so midFrame turns false and the next
    // byte starts afresh.
    message.raw = std::move(frame_);
    frame_.clear();
    const Bytes& raw = message.raw;
    if (raw[1] < WireFormat::kMinLen) {
        message.problem = "LEN below 0x23";
        return message;
    }
    const std::size_t n = raw.size();
    if (raw[n - 1] != WireFormat::kEtx) {
        message.problem = "no 0x0A where LEN puts the end";
        return message;
    }
    if (!WireFormat::isValidSequence(raw[2])) {
        message.problem = "sequence number outside 0x20..0x9F";
        return message;
    }
    // The XOR runs from LEN to the last data byte, leaving out STX, the two checksum bytes and
    // ETX. The data is what lies between the command byte and the checksum.
    const unsigned char cs = WireFormat::xorOf(raw.data() + 1, n - 4);
    if (raw[n - 3] != WireFormat::checksumHigh(cs) || raw[n - 2] != WireFormat::checksumLow(cs)) {
        message.problem = "checksum";
        return message;
    }
    message.kind = IncomingMessage::Kind::Command;
    message.request.sequence = raw[2];
    message.request.command = raw[3];
    message.request.data.assign(raw.begin() + 4, raw.end() - 3);
    return message;
}

}  // namespace emulator
