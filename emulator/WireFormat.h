#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace emulator {

using Bytes = std::vector<unsigned char>;

// The printer's side of the wire: the bytes it sends and the rules it checks
// frames against. Kept apart from the library's own frame code on purpose, so
// that a slip on either side shows up as a disagreement in the tests.
class WireFormat {
  public:
    static constexpr unsigned char kStx = 0x02;
    static constexpr unsigned char kEtx = 0x0A;
    static constexpr unsigned char kAck = 0x06;
    static constexpr unsigned char kNack = 0x15;
    static constexpr unsigned char kRetry = 0x0E;
    static constexpr unsigned char kPing = 0x09;
    static constexpr unsigned char kStatusRequest = 0x04;
    static constexpr unsigned char kReady = 0x40;
    static constexpr unsigned char kBusy = 0x41;
    static constexpr unsigned char kStatusOk = 0x30;
    // LEN counts the whole message plus 28: 0x23 for a message without data.
    static constexpr unsigned char kLenOffset = 28;
    static constexpr unsigned char kMinLen = 0x23;
    static constexpr std::size_t kMaxData = 0xFF - kMinLen;
    static constexpr unsigned char kFirstSequence = 0x20;
    static constexpr unsigned char kLastSequence = 0x9F;

    static bool isShortMessage(unsigned char byte) {
        return byte == kPing || byte == kStatusRequest;
    }
    static bool isValidSequence(unsigned char nbl) {
        return nbl >= kFirstSequence && nbl <= kLastSequence;
    }
    static unsigned char nextSequence(unsigned char nbl) {
        return nbl >= kLastSequence ? kFirstSequence : static_cast<unsigned char>(nbl + 1);
    }

    static unsigned char xorOf(const unsigned char* bytes, std::size_t count);
    // The two checksum characters: 0x30 plus each nibble, high nibble first.
    static unsigned char checksumHigh(unsigned char cs) { return 0x30 + (cs >> 4); }
    static unsigned char checksumLow(unsigned char cs) { return 0x30 + (cs & 0x0F); }

    // 06 NBL STE1 STE2 CS1 CS2 0A, the checksum over NBL, STE1 and STE2.
    static Bytes ack(unsigned char nbl, unsigned char ste1, unsigned char ste2);
    // 02 LEN NBL CMD DATA CS1 CS2 0A; throws std::length_error above 220 data bytes.
    static Bytes dataMessage(unsigned char nbl, unsigned char cmd, const Bytes& data);
    // The data message "@;" that closes an ack-plus series.
    static Bytes finalMessage(unsigned char nbl, unsigned char cmd);
    // Recomputes CS1/CS2 of a data message after one of its bytes was changed.
    static void resealDataMessage(Bytes& message);

    static Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }
    // Fields separated by ';'; a trailing ';' opens no further field.
    static std::vector<std::string> splitFields(const Bytes& data);
};

}  // namespace emulator
