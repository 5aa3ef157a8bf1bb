#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "device/AnswerParts.h"

// The outcome of one check on the wire: an error kind of the command engine
// (0 when the check passed) and the fixed detail text it leaves, if any.
struct FrameVerdict {
    int kind = 0;
    std::string_view detail;

    bool ok() const { return kind == 0; }
};

// The two status bytes of the last ACK; 0x30 0x30 means the command succeeded.
struct StatusBytes {
    unsigned char ste1 = 0x30;
    unsigned char ste2 = 0x30;
};

// Builds the frames of command strings and checks and cuts the printer's
// answers. No I/O: the command engine reads the bytes and hands them here.
class FrameCodec {
  public:
    using Bytes = std::span<const unsigned char>;

    static constexpr unsigned char kStx = 0x02;
    static constexpr unsigned char kAck = 0x06;
    static constexpr unsigned char kEtx = 0x0A;
    static constexpr unsigned char kNack = 0x15;
    static constexpr unsigned char kRetry = 0x0E;
    static constexpr unsigned char kStatusOk = 0x30;
    // LEN is the frame length plus this, so that 220 data bytes give 0xFF.
    static constexpr int kLengthBias = 28;
    static constexpr std::size_t kMaxDataBytes = 220;
    static constexpr std::size_t kAckLength = 7;
    // The engine starts one below the first sequence number it sends.
    static constexpr unsigned char kInitialNbl = 0x1F;
    static constexpr unsigned char kFirstNbl = 0x20;
    static constexpr unsigned char kLastNbl = 0x9F;
    // A binary blob's header message and the sizes the declared count may take:
    // a DER SEQUENCE with a two-byte length (4 header bytes, up to 0xFFFF
    // content bytes) plus its 32-byte digest.
    static constexpr std::size_t kMinBlobHeader = 13;
    static constexpr std::size_t kMaxBlobHeader = 30;
    static constexpr std::size_t kMinBlobCount = 36;
    static constexpr std::size_t kMaxBlobCount = 0xFFFF + 36;
    // Every answer buffer starts with room for a long answer.
    static constexpr std::size_t kAnswerReserve = 3072;

    static unsigned char nextNbl(unsigned char nbl);

    // Frame of a command string of any type but '1': advances nbl and fills
    // frame; a command with too many data bytes is refused with both untouched.
    static FrameVerdict formatMessageToDevice(std::wstring_view command, unsigned char& nbl,
                                              std::vector<unsigned char>& frame);
    // The one-byte message of type '1'; only 0x04 and 0x09 exist.
    static FrameVerdict formatShortMessageToDevice(std::wstring_view command,
                                                   std::vector<unsigned char>& frame);

    // XOR of the bytes, the way CS1/CS2 carry it.
    static unsigned char checksum(Bytes bytes);
    static bool checksumMatches(Bytes bytes, unsigned char cs1, unsigned char cs2);

    // An answer shaped like an ACK (7 bytes, 0x06 ... 0x0A), not yet checked.
    static bool isMessageACK(Bytes message);
    // Full ACK check; stores the status bytes once the ACK itself is sound.
    static FrameVerdict ackResponseCheck(Bytes message, unsigned char nbl, StatusBytes& status);

    enum class LengthCheck { Ok, TooShort, BadLength, BadNbl };
    static LengthCheck checkDeclaredMessageLength(Bytes message, unsigned char nbl);
    static bool checkReceivedMessageCRC(Bytes message);

    // A type '3' answer: ACK instead of data, length, sequence, checksum, then
    // the cut into parts.
    static FrameVerdict processSingleMessageResponse(Bytes message, unsigned char nbl,
                                                     AnswerParts& parts, StatusBytes& status);
    // Data fields separated by ';', each part ending with a zero byte.
    static void locateDelimiter(Bytes data, AnswerParts& parts);
    // The ping answer: one part of exactly the byte received.
    static void processShortMessageResponse(Bytes received, AnswerParts& parts);

    // Whether the bytes received so far end with the final message of an
    // ack-plus series; asked after every 0x0A.
    static bool isMessageFinalSuccess(Bytes received);
    // Whether one message is exactly that final message.
    static bool isLastMessageAckPlusSuccess(Bytes message);
    static FrameVerdict processAckPlusResponse(Bytes received, unsigned char nbl,
                                               AnswerParts& parts, StatusBytes& status);

    // The header message of a binary blob, up to and including its 0x0A;
    // count receives the number of bytes that follow. Its NBL must be the
    // command's, as in a data message: a blob that comes late, after its own
    // command timed out, would otherwise pass for the next command's.
    static FrameVerdict checkBinaryHeader(Bytes header, unsigned char nbl, std::size_t& count);
    // The blob of exactly the declared count; on success its DER SEQUENCE,
    // without the digest, becomes the single part.
    static FrameVerdict checkBinaryBlob(Bytes blob, AnswerParts& parts);

  private:
    static void appendChecksum(std::vector<unsigned char>& frame, unsigned char cs);
    static Bytes dataOf(Bytes message);
};
