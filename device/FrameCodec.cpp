/*
 * Builds the byte frames sent to the printer and checks and cuts its answers, with no I/O of its
 * own. A frame is STX, LEN, NBL, the command byte, the data, two checksum characters and 0x0A.
 * formatMessageToDevice advances the sequence number NBL, and each answer message checked against
 * it must echo it. Answers are checked per message type: one data message cut at ';', an ACK with
 * status bytes, a series of data lines closed by a fixed final message, or a binary header
 * followed by a DER SEQUENCE and its SHA-256 digest. Each check returns a FrameVerdict whose kind
 * is a command-engine error kind, and appends what it accepts to the caller's AnswerParts.
 */
#include "device/FrameCodec.h"

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "device/SHA256.h"

namespace {

// Everything after the first "*&" of a command string is the frame's data; a string without it
// sends the command byte alone.
constexpr std::wstring_view kDataSeparator = L"*&";
constexpr unsigned char kFieldSeparator = ';';
// Each checksum nibble is sent as 0x30 plus its value, so CS1 and CS2 lie in 0x30..0x3F and can
// never be taken for the 0x0A that ends a message.
constexpr unsigned char kChecksumDigitBase = 0x30;
// LEN of the final message of an ack-plus series, whose data is "@;".
constexpr unsigned char kFinalMessageLen = 0x25;
// STX, LEN, NBL, command byte, '@', ';', CS1, CS2, 0x0A; 9 plus the bias of 28 gives the LEN 0x25
// above.
constexpr std::size_t kFinalMessageLength = 9;
constexpr unsigned char kFinalMarker[] = {'@', ';'};
// Header bytes of a binary blob before and after its declared count (one data
// byte, CS1, CS2 and 0x0A follow it).
constexpr std::size_t kBlobCountOffset = 9;
constexpr std::size_t kBlobBytesAfterCount = 4;
// A blob must open as a DER SEQUENCE (0x30) whose length uses the two-byte long form (0x82), which
// makes its header four bytes.
constexpr unsigned char kDerSequence = 0x30;
constexpr unsigned char kDerTwoByteLength = 0x82;
constexpr std::size_t kDerHeader = 4;

// FrameVerdict keeps only a string_view of these texts; as constants with static storage they
// outlive every verdict.
constexpr std::string_view kCommandTooLong = "Dimensiunea comenzii depaseste 255!";
constexpr std::string_view kAckBadLength = "Incorect length of the received ACK response message!";
constexpr std::string_view kAckBadStart =
    "The first byte of the received ACK response message is incorrect!";
constexpr std::string_view kAckBadEnd =
    "Terminator character for the received ACK response message is incorrect!";
constexpr std::string_view kAckBadNbl = "Incorrect NBL for the received ACK!";
constexpr std::string_view kAckBadCrc =
    "The CRC for the received ACK response message is incorrect!";
constexpr std::string_view kAckErrorStatus =
    "Status bytes of the received ACK response message indicate an error!";
constexpr std::string_view kDataBadNbl = "Incorrect NBL received in the message header!";
constexpr std::string_view kDataBadLength =
    "Incorrect message length received in the message header!";
constexpr std::string_view kDataBadCrc = "Incorrect CRC!";
constexpr std::string_view kSeriesBadLength =
    "Lungimea datelor primite de la casa de marcat este incorecta!";
constexpr std::string_view kSeriesBadCrc = "CRC date primite incorect!";
constexpr std::string_view kSeriesBadEnd = "Secventa finala de verificare indica o eroare!";
constexpr std::string_view kBlobBadSize = "Dimensiune invalida a jurnalului electronic!";
constexpr std::string_view kBlobHeaderTooShort = "Primul mesaj nu are dimensiunea minima necesara";
constexpr std::string_view kBlobHeaderBadLen =
    "Codificarea primului mesaj al jurnalului este incorecta!";
constexpr std::string_view kBlobCountZero = "Lungimea declarata a jurnalului este 0!";
constexpr std::string_view kBlobCountInvalid = "Lungimea declarata a jurnalului este invalida!";
constexpr std::string_view kBlobBadFormat = "Format invalid al blob-ului ASN.1!";
constexpr std::string_view kBlobBadHash = "Hash-ul jurnalului electronic este incorect!";

// These must equal CommandEngine's kBadAnswer, kPrinterStatus and kInternal, because a verdict's
// kind is taken as the engine's error kind.
constexpr int kBadAnswer = 4;
constexpr int kPrinterStatus = 1;
constexpr int kInternal = 5;

// Keeps only the low 8 bits of a wide character: 0x141 is sent as 0x41.
unsigned char lowByte(wchar_t c) {
    return static_cast<unsigned char>(static_cast<std::uint32_t>(c) & 0xFFU);
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// Sequence numbers run 0x20..0x9F and wrap: 0x9F is followed by 0x20, and the initial 0x1F gives
// 0x20 for the first frame.
unsigned char FrameCodec::nextNbl(unsigned char nbl) {
    const unsigned next = nbl + 1U;
    return next > kLastNbl ? kFirstNbl : static_cast<unsigned char>(next);
}

FrameVerdict FrameCodec::formatMessageToDevice(std::wstring_view command, unsigned char& nbl,
                                               std::vector<unsigned char>& frame) {
    // An empty string has no command byte; it is refused with no detail text and nbl unchanged.
    if (command.empty()) {
        return {kInternal, {}};
    }
    std::wstring_view data;
    if (const std::size_t at = command.find(kDataSeparator); at != std::wstring_view::npos) {
        data = command.substr(at + kDataSeparator.size());
    }
    // Checked before nbl moves, so a refused command leaves both nbl and frame as they were.
    if (data.size() > kMaxDataBytes) {
        return {kInternal, kCommandTooLong};
    }
    nbl = nextNbl(nbl);
    frame.clear();
    frame.reserve(data.size() + kAckLength);
    frame.push_back(kStx);
    // LEN is the whole frame length plus 28: 3 data bytes make a 10-byte frame and LEN 0x26, and
    // 220 bytes give 0xFF, the most one byte holds.
    frame.push_back(static_cast<unsigned char>(data.size() + kAckLength + kLengthBias));
    frame.push_back(nbl);
    // Only the first character becomes the command byte; the characters between it and "*&", the
    // message type among them, are not sent.
    frame.push_back(lowByte(command[0]));
    for (const wchar_t c : data) {
        frame.push_back(lowByte(c));
    }
    // The checksum covers everything after STX written so far, LEN through the last data byte, and
    // goes in before the closing 0x0A.
    appendChecksum(frame, checksum(Bytes(frame).subspan(1)));
    frame.push_back(kEtx);
    return {};
}

FrameVerdict FrameCodec::formatShortMessageToDevice(std::wstring_view command,
                                                    std::vector<unsigned char>& frame) {
    if (command.empty()) {
        return {kInternal, {}};
    }
    const unsigned char byte = lowByte(command[0]);
    // Any first character other than 0x04 or 0x09 is refused with no detail text.
    if (byte != 0x04 && byte != 0x09) {
        return {kInternal, {}};
    }
    frame.assign(1, byte);
    return {};
}

unsigned char FrameCodec::checksum(Bytes bytes) {
    unsigned char cs = 0;
    for (const unsigned char b : bytes) {
        cs ^= b;
    }
    return cs;
}

bool FrameCodec::checksumMatches(Bytes bytes, unsigned char cs1, unsigned char cs2) {
    const unsigned char cs = checksum(bytes);
    // A checksum of 0x5B must arrive as '5' (0x35) then ';' (0x3B).
    return cs1 == kChecksumDigitBase + (cs >> 4) && cs2 == kChecksumDigitBase + (cs & 0x0F);
}

void FrameCodec::appendChecksum(std::vector<unsigned char>& frame, unsigned char cs) {
    frame.push_back(static_cast<unsigned char>(kChecksumDigitBase + (cs >> 4)));
    frame.push_back(static_cast<unsigned char>(kChecksumDigitBase + (cs & 0x0F)));
}

FrameCodec::Bytes FrameCodec::dataOf(Bytes message) {
    // Data lies between the command byte at index 3 and the trailing CS1, CS2, 0x0A; callers check
    // first that the message has at least 7 bytes.
    return message.subspan(4, message.size() - kAckLength);
}

bool FrameCodec::isMessageACK(Bytes message) {
    // Shape only: NBL, checksum and status bytes are not looked at here.
    return message.size() == kAckLength && message.front() == kAck && message.back() == kEtx;
}

FrameVerdict FrameCodec::ackResponseCheck(Bytes message, unsigned char nbl, StatusBytes& status) {
    // Layout is 0x06, NBL, STE1, STE2, CS1, CS2, 0x0A; the checksum covers NBL and the two status
    // bytes.
    if (message.size() != kAckLength) {
        return {kBadAnswer, kAckBadLength};
    }
    if (message[0] != kAck) {
        return {kBadAnswer, kAckBadStart};
    }
    if (message[6] != kEtx) {
        return {kBadAnswer, kAckBadEnd};
    }
    if (message[1] != nbl) {
        return {kBadAnswer, kAckBadNbl};
    }
    if (!checksumMatches(message.subspan(1, 3), message[4], message[5])) {
        return {kBadAnswer, kAckBadCrc};
    }
    // The status is stored once the ACK is proven sound, including when it reports an error, so
    // the engine has the bytes the printer sent.
    status = {message[2], message[3]};
    if (status.ste1 != kStatusOk || status.ste2 != kStatusOk) {
        return {kPrinterStatus, kAckErrorStatus};
    }
    return {};
}

FrameCodec::LengthCheck FrameCodec::checkDeclaredMessageLength(Bytes message, unsigned char nbl) {
    if (message.size() < kAckLength) {
        return LengthCheck::TooShort;
    }
    // LEN must equal the received length plus 28, so a 10-byte message needs 0x26.
    if (message[1] != message.size() + kLengthBias) {
        return LengthCheck::BadLength;
    }
    if (message[2] != nbl) {
        return LengthCheck::BadNbl;
    }
    return LengthCheck::Ok;
}

bool FrameCodec::checkReceivedMessageCRC(Bytes message) {
    if (message.size() < kAckLength) {
        return false;
    }
    const std::size_t n = message.size();
    // The checksum covers LEN through the last data byte; CS1 and CS2 are the two bytes before the
    // final 0x0A.
    return checksumMatches(message.subspan(1, n - 4), message[n - 3], message[n - 2]);
}

FrameVerdict FrameCodec::processSingleMessageResponse(Bytes message, unsigned char nbl,
                                                      AnswerParts& parts, StatusBytes& status) {
    // The printer refuses a command it will not answer with data by sending
    // an ACK carrying its status; only the status matters then.
    if (isMessageACK(message)) {
        // The status bytes are taken from positions 2 and 3 and the caller gets kPrinterStatus
        // with no detail text.
        status = {message[2], message[3]};
        return {kPrinterStatus, {}};
    }
    switch (checkDeclaredMessageLength(message, nbl)) {
        case LengthCheck::TooShort:
            // Too short to hold header and trailer; no detail text is given.
            return {kBadAnswer, {}};
        case LengthCheck::BadLength:
            return {kBadAnswer, kDataBadLength};
        case LengthCheck::BadNbl:
            return {kBadAnswer, kDataBadNbl};
        case LengthCheck::Ok:
            break;
    }
    if (!checkReceivedMessageCRC(message)) {
        return {kBadAnswer, kDataBadCrc};
    }
    locateDelimiter(dataOf(message), parts);
    return {};
}

void FrameCodec::locateDelimiter(Bytes data, AnswerParts& parts) {
    // No data gives no part at all.
    if (data.empty()) {
        return;
    }
    parts.emplace_back();
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (data[i] != kFieldSeparator) {
            parts.back().push_back(data[i]);
            continue;
        }
        // Each ';' becomes the zero ending its field and a new part opens only if bytes follow;
        // the zero after the loop ends the last field, so "A;B" yields "A\0" and "B\0", while a
        // trailing ';' leaves two zeros in the last part.
        parts.back().push_back(0);
        if (i + 1 < data.size()) {
            parts.emplace_back();
        }
    }
    parts.back().push_back(0);
}

void FrameCodec::processShortMessageResponse(Bytes received, AnswerParts& parts) {
    parts.emplace_back(received.begin(), received.end());
}

bool FrameCodec::isMessageFinalSuccess(Bytes received) {
    if (received.size() < kFinalMessageLength) {
        return false;
    }
    // Only the last nine bytes are examined, which is why this can be asked after each 0x0A while
    // bytes are still arriving.
    const std::size_t start = received.size() - kFinalMessageLength;
    const Bytes tail = received.subspan(start);
    if (tail[0] != kStx || tail[1] != kFinalMessageLen || tail[4] != kFinalMarker[0] ||
        tail[5] != kFinalMarker[1] || tail[8] != kEtx) {
        return false;
    }
    const Bytes inner = tail.subspan(1, 7);
    // A 0x0A inside them would mean the nine bytes span two messages.
    if (std::find(inner.begin(), inner.end(), kEtx) != inner.end()) {
        return false;
    }
    if (!checksumMatches(tail.subspan(1, 5), tail[6], tail[7])) {
        return false;
    }
    // The nine bytes must begin a message, at the very start or right after the previous 0x0A, not
    // in the middle of a data line.
    return start == 0 || received[start - 1] == kEtx;
}

bool FrameCodec::isLastMessageAckPlusSuccess(Bytes message) {
    // Only the exact final message ends a series: a data line that merely
    // contains "@;" must not turn a cut-off series into a success.
    return message.size() == kFinalMessageLength && message[0] == kStx &&
           message[1] == kFinalMessageLen && message[4] == kFinalMarker[0] &&
           message[5] == kFinalMarker[1] && message[8] == kEtx;
}

FrameVerdict FrameCodec::processAckPlusResponse(Bytes received, unsigned char nbl,
                                                AnswerParts& parts, StatusBytes& status) {
    // All data lines of the series are gathered into this one part, joined by CR LF.
    parts.emplace_back();
    std::vector<unsigned char>& part = parts.back();
    part.reserve(kAnswerReserve);
    std::size_t pos = 0;
    while (pos < received.size()) {
        const auto begin = received.begin() + static_cast<std::ptrdiff_t>(pos);
        // Messages are cut at each 0x0A; bytes after the last 0x0A form no message and end the
        // loop.
        const auto end = std::find(begin, received.end(), kEtx);
        if (end == received.end()) {
            break;
        }
        const Bytes message = received.subspan(pos, static_cast<std::size_t>(end - begin) + 1);
        pos += message.size();
        // An ACK inside the series gets the full check, so a bad NBL, checksum or status stops the
        // series at once.
        if (message[0] == kAck) {
            if (const FrameVerdict verdict = ackResponseCheck(message, nbl, status);
                !verdict.ok()) {
                return verdict;
            }
            continue;
        }
        // Messages starting with neither 0x06 nor 0x02 are passed over.
        if (message[0] != kStx) {
            continue;
        }
        if (checkDeclaredMessageLength(message, nbl) != LengthCheck::Ok) {
            return {kBadAnswer, kSeriesBadLength};
        }
        if (!checkReceivedMessageCRC(message)) {
            return {kBadAnswer, kSeriesBadCrc};
        }
        // The message that uses up the received bytes must be exactly the final message, and its
        // "@;" is not added to the part.
        if (pos == received.size()) {
            if (isLastMessageAckPlusSuccess(message)) {
                return {};
            }
            return {kBadAnswer, kSeriesBadEnd};
        }
        if (!part.empty()) {
            part.push_back('\r');
            part.push_back('\n');
        }
        const Bytes data = dataOf(message);
        part.insert(part.end(), data.begin(), data.end());
    }
    // Reached when nothing was received or the bytes do not end with an STX message; no detail
    // text is given.
    return {kBadAnswer, {}};
}

FrameVerdict FrameCodec::checkBinaryHeader(Bytes header, unsigned char nbl, std::size_t& count) {
    const std::size_t h = header.size();
    // A header is 13..30 bytes: LEN at index 1, NBL at 2, count digits from index 9 up to the four
    // trailing bytes.
    if (h > kMaxBlobHeader) {
        return {kBadAnswer, kBlobBadSize};
    }
    if (h < kMinBlobHeader) {
        return {kBadAnswer, kBlobHeaderTooShort};
    }
    if (header[1] != h + kLengthBias) {
        return {kBadAnswer, kBlobHeaderBadLen};
    }
    if (header[2] != nbl) {
        return {kBadAnswer, kDataBadNbl};
    }
    // A 16-byte header holds 16 - 9 - 4 = 3 digits at indices 9..11; a 13-byte header holds none
    // and is refused as a zero count.
    const Bytes digits =
        header.subspan(kBlobCountOffset, h - kBlobCountOffset - kBlobBytesAfterCount);
    if (digits.empty()) {
        return {kBadAnswer, kBlobCountZero};
    }
    // The count decides how many bytes are read next, so anything but plain
    // decimal digits within the size a blob can have is refused here.
    if (!std::all_of(digits.begin(), digits.end(), isDigit)) {
        return {kBadAnswer, kBlobCountInvalid};
    }
    const char* first = reinterpret_cast<const char*>(digits.data());
    std::uint64_t value = 0;
    // Leading zeros are accepted: "0100" reads as 100.
    const auto [end, error] = std::from_chars(first, first + digits.size(), value);
    if (error != std::errc() || end != first + digits.size()) {
        return {kBadAnswer, kBlobCountInvalid};
    }
    if (value == 0) {
        return {kBadAnswer, kBlobCountZero};
    }
    // 36..0xFFFF+36 matches what checkBinaryBlob can accept, a 4-byte DER header, 0..0xFFFF
    // content bytes and a 32-byte digest, so "035" is refused.
    if (value < kMinBlobCount || value > kMaxBlobCount) {
        return {kBadAnswer, kBlobCountInvalid};
    }
    count = static_cast<std::size_t>(value);
    return {};
}

FrameVerdict FrameCodec::checkBinaryBlob(Bytes blob, AnswerParts& parts) {
    if (blob.size() < kDerHeader || blob[0] != kDerSequence || blob[1] != kDerTwoByteLength) {
        return {kBadAnswer, kBlobBadFormat};
    }
    // The two length bytes are big-endian: 0x01 0x00 means 256 content bytes, a 260-byte signed
    // part and a blob of exactly 292 bytes.
    const std::size_t contentLength = (std::size_t{blob[2]} << 8) | blob[3];
    const std::size_t signedLength = contentLength + kDerHeader;
    if (blob.size() != signedLength + SHA256::kDigestSize) {
        return {kBadAnswer, kBlobBadSize};
    }
    // The digest of the signed part must equal the bytes that follow it.
    SHA256 sha;
    sha.update(blob.data(), signedLength);
    if (!sha.compare(blob.data() + signedLength)) {
        return {kBadAnswer, kBlobBadHash};
    }
    const Bytes sequence = blob.first(signedLength);
    parts.emplace_back(sequence.begin(), sequence.end());
    return {};
}
