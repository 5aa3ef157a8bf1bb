/*
 * Checks FrameCodec against hand-built bytes: outgoing frames with their length, sequence number
 * (NBL), checksum and terminator, the NBL cycle, and one-byte short messages. It also covers ACK
 * and single-message checks, splitting data into zero-terminated parts, spotting the final message
 * of a series, and gathering a whole ACK-plus-series reply. Each verdict is judged by its kind and
 * its detail text together.
 */
#include "device/FrameCodec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/WireBytes.h"

namespace {

using wire::Bytes;

// Copies every byte, zeros included, so the expected texts below are std::string literals that
// carry embedded terminators.
std::string partText(const std::vector<unsigned char>& part) {
    return std::string(part.begin(), part.end());
}

TEST(FrameCodecTest, BuildsTheExactFrameBytes) {
    struct Row {
        const wchar_t* command;
        unsigned char nblBefore;
        Bytes frame;
    };
    // A frame is 0x02, a length of 0x23 plus the data size, the next NBL, the command's low byte,
    // the data, two checksum bytes and 0x0A. The checksum XORs length, NBL, command and data, then
    // adds 0x30 to each nibble: 0x24^0x20^0x6E^0x30 = 0x5A gives 0x35 0x3A. Text before the first
    // "*&" is not sent.
    const Row rows[] = {
        {L"\x6E"
         L"3ReadSomething*&0",
         0x1F,
         {0x02, 0x24, 0x20, 0x6E, 0x30, 0x35, 0x3A, 0x0A}},
        // 0x23 ^ 0x20 ^ 0x6E = 0x6D
        {L"\x6E"
         L"2PrintSpecialEventsFMReport",
         0x1F,
         {0x02, 0x23, 0x20, 0x6E, 0x36, 0x3D, 0x0A}},
        // Only the low byte of a wide character is sent; the data starts after
        // the first "*&" only.
        {L"\x141"
         L"2X*&\x141*&",
         0x20,
         {0x02, 0x26, 0x21, 0x41, 0x41, 0x2A, 0x26, 0x30, 0x3B, 0x0A}},
        {L"\x30"
         L"2Name*&",
         0x9F,
         {0x02, 0x23, 0x20, 0x30, 0x33, 0x33, 0x0A}},
    };
    for (const Row& row : rows) {
        // Copied because formatMessageToDevice advances it in place; the last row starts at 0x9F
        // and must wrap to 0x20.
        unsigned char nbl = row.nblBefore;
        std::vector<unsigned char> frame;
        const FrameVerdict verdict = FrameCodec::formatMessageToDevice(row.command, nbl, frame);
        EXPECT_TRUE(verdict.ok());
        EXPECT_EQ(frame, row.frame);
        // The advanced NBL is the one written into byte 2 of the frame.
        EXPECT_EQ(nbl, row.frame[2]);
    }
}

TEST(FrameCodecTest, AcceptsUpTo220DataBytes) {
    for (const std::size_t n : {std::size_t{220}, std::size_t{221}, std::size_t{5000}}) {
        const std::wstring command =
            L"\x30"
            L"2Name*&" +
            std::wstring(n, L'A');
        unsigned char nbl = 0x40;
        std::vector<unsigned char> frame;
        const FrameVerdict verdict = FrameCodec::formatMessageToDevice(command, nbl, frame);
        // 220 is the largest size that fits, because 0x23 + 220 = 0xFF fills the length byte;
        // start, length, NBL, command, checksum and terminator add 7 bytes.
        if (n <= 220) {
            ASSERT_TRUE(verdict.ok());
            EXPECT_EQ(frame.size(), n + 7);
            EXPECT_EQ(frame[1], 0xFF);
            EXPECT_EQ(nbl, 0x41);
        } else {
            // Kind 5 marks input that is refused before any byte is built.
            EXPECT_EQ(verdict.kind, 5);
            EXPECT_EQ(verdict.detail, "Dimensiunea comenzii depaseste 255!");
            EXPECT_EQ(nbl, 0x40) << "a refused frame uses up no sequence number";
            EXPECT_TRUE(frame.empty());
        }
    }
}

TEST(FrameCodecTest, SequenceNumbersRunFrom0x20To0x9F) {
    struct Row {
        unsigned char before;
        unsigned char after;
    };
    // 0x1F lies below the range yet still steps to 0x20, and 0x9F wraps back to 0x20.
    for (const Row& row : {Row{0x1F, 0x20}, Row{0x20, 0x21}, Row{0x9E, 0x9F}, Row{0x9F, 0x20}}) {
        EXPECT_EQ(FrameCodec::nextNbl(row.before), row.after);
    }
}

TEST(FrameCodecTest, ShortMessagesAreOnlyPingAndItsSibling) {
    // 0x109 and 0x141 share low bytes with 0x09 and 0x41, so only the low byte decides acceptance;
    // an accepted frame is that single byte.
    for (const wchar_t c : {L'\x09', L'\x04', L'\x0A', L'\x109', L'\x141'}) {
        const std::wstring command = std::wstring(1, c) + L"1Ping";
        std::vector<unsigned char> frame;
        const FrameVerdict verdict = FrameCodec::formatShortMessageToDevice(command, frame);
        const auto low = static_cast<unsigned char>(c & 0xFF);
        if (low == 0x09 || low == 0x04) {
            EXPECT_TRUE(verdict.ok());
            EXPECT_EQ(frame, Bytes{low});
        } else {
            EXPECT_EQ(verdict.kind, 5);
            EXPECT_TRUE(verdict.detail.empty());
        }
    }
}

TEST(FrameCodecTest, ChecksAnAckInItsOrder) {
    struct Row {
        Bytes message;
        int kind;
        const char* detail;
    };
    // An ACK is 0x06, the NBL, two status bytes, two checksum bytes and 0x0A; here 0x20^0x30^0x30
    // = 0x20 gives 0x32 0x30.
    const Bytes good = {0x06, 0x20, 0x30, 0x30, 0x32, 0x30, 0x0A};
    // Faults are tested in the order they are checked: length, first byte, terminator, NBL,
    // checksum, then status. Kind 4 marks a malformed ACK, and kind 1 marks a well-formed ACK
    // whose status bytes differ from 0x30 0x30.
    const Row rows[] = {
        {good, 0, ""},
        {{0x06, 0x20, 0x30, 0x30, 0x32, 0x30},
         4,
         "Incorect length of the received ACK response message!"},
        // Wrong first byte and wrong terminator: the first byte is reported.
        {{0x07, 0x20, 0x30, 0x30, 0x32, 0x30, 0x0B},
         4,
         "The first byte of the received ACK response message is incorrect!"},
        {{0x06, 0x20, 0x30, 0x30, 0x32, 0x30, 0x0D},
         4,
         "Terminator character for the received ACK response message is incorrect!"},
        // Wrong NBL, whose checksum is wrong too: the NBL is reported.
        {{0x06, 0x21, 0x30, 0x30, 0x32, 0x30, 0x0A}, 4, "Incorrect NBL for the received ACK!"},
        {{0x06, 0x20, 0x30, 0x30, 0x32, 0x31, 0x0A},
         4,
         "The CRC for the received ACK response message is incorrect!"},
        {wire::ack(0x20, 0x31, 0x30), 1,
         "Status bytes of the received ACK response message indicate an error!"},
        {wire::ack(0x20, 0x30, 0x3A), 1,
         "Status bytes of the received ACK response message indicate an error!"},
    };
    for (const Row& row : rows) {
        StatusBytes status;
        const FrameVerdict verdict = FrameCodec::ackResponseCheck(row.message, 0x20, status);
        EXPECT_EQ(verdict.kind, row.kind) << row.detail;
        EXPECT_EQ(verdict.detail, row.detail);
        if (row.kind == 1) {
            EXPECT_EQ(status.ste1, row.message[2]);
            EXPECT_EQ(status.ste2, row.message[3]);
        }
    }
}

TEST(FrameCodecTest, ChecksADataMessage) {
    struct Row {
        Bytes message;
        int kind;
        const char* detail;
    };
    // The length should be 0x23 plus two data bytes, 0x25, so 0x24 disagrees with the frame.
    Bytes badLen = wire::dataMessage(0x20, 0x30, "12");
    badLen[1] = 0x24;
    // Byte 4 is the first data byte, so changing it leaves the stored checksum stale.
    Bytes badCrc = wire::dataMessage(0x20, 0x30, "12");
    badCrc[4] = '3';
    // The first row is one byte short of a full frame and fails without detail text; parts stays
    // empty in every row.
    const Row rows[] = {
        {{0x02, 0x23, 0x20, 0x30, 0x31, 0x0A}, 4, ""},
        {badLen, 4, "Incorrect message length received in the message header!"},
        {wire::dataMessage(0x21, 0x30, "12"), 4, "Incorrect NBL received in the message header!"},
        {badCrc, 4, "Incorrect CRC!"},
        // The printer refuses with an ACK: only its status bytes count, not its
        // sequence number or checksum.
        {{0x06, 0x55, 0x31, 0x30, 0x00, 0x00, 0x0A}, 1, ""},
    };
    for (const Row& row : rows) {
        AnswerParts parts;
        StatusBytes status;
        const FrameVerdict verdict =
            FrameCodec::processSingleMessageResponse(row.message, 0x20, parts, status);
        EXPECT_EQ(verdict.kind, row.kind) << row.detail;
        EXPECT_EQ(verdict.detail, row.detail);
        EXPECT_TRUE(parts.empty());
        if (row.kind == 1) {
            EXPECT_EQ(status.ste1, 0x31);
            EXPECT_EQ(status.ste2, 0x30);
        }
    }
}

TEST(FrameCodecTest, CutsDataIntoZeroTerminatedParts) {
    struct Row {
        std::string data;
        std::vector<std::string> parts;
    };
    using namespace std::string_literals;
    // Each ';' ends a part, and each part gains a zero byte. A trailing ';' adds a second zero to
    // the last part instead of opening a new one, and empty data gives no parts.
    const Row rows[] = {
        {"12;AB", {"12\0"s, "AB\0"s}},       {"12;AB;", {"12\0"s, "AB\0\0"s}},
        {";12", {"\0"s, "12\0"s}},           {"", {}},
        {"a;b;c", {"a\0"s, "b\0"s, "c\0"s}}, {";", {"\0\0"s}},
    };
    for (const Row& row : rows) {
        AnswerParts parts;
        StatusBytes status;
        ASSERT_TRUE(FrameCodec::processSingleMessageResponse(
                        wire::dataMessage(0x20, 0x30, row.data), 0x20, parts, status)
                        .ok());
        std::vector<std::string> texts;
        for (const auto& part : parts) {
            texts.push_back(partText(part));
        }
        EXPECT_EQ(texts, row.parts) << row.data;
    }
}

TEST(FrameCodecTest, RecognisesTheEndOfASeries) {
    struct Row {
        Bytes received;
        bool complete;
    };
    // Flipping one bit of the last checksum byte keeps the frame's shape but breaks its checksum.
    Bytes badCs = wire::finalMessage(0x20, 0x4C);
    badCs[6] ^= 1;
    // The command byte equals the 0x0A terminator, which must keep the series from counting as
    // complete.
    Bytes etxInside = wire::finalMessage(0x20, 0x0A);
    const Row rows[] = {
        {wire::finalMessage(0x20, 0x4C), true},
        {wire::join({wire::dataMessage(0x20, 0x4C, "L1"), wire::finalMessage(0x20, 0x4C)}), true},
        // The final message's NBL is not judged here.
        {wire::finalMessage(0x77, 0x4C), true},
        {wire::join({Bytes{'x'}, wire::finalMessage(0x20, 0x4C)}), false},
        {wire::dataMessage(0x20, 0x4C, "X@;"), false},
        {wire::dataMessage(0x20, 0x4C, "L1"), false},
        {badCs, false},
        {etxInside, false},
        {{0x0A}, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(FrameCodec::isMessageFinalSuccess(row.received), row.complete);
    }
}

TEST(FrameCodecTest, ProcessesAnAckPlusSeries) {
    struct Row {
        const char* name;
        Bytes received;
        int kind;
        const char* detail;
        std::string part;
    };
    const Bytes l1 = wire::dataMessage(0x20, 0x4C, "L1");
    const Bytes l2 = wire::dataMessage(0x20, 0x4C, "L2");
    const Bytes final = wire::finalMessage(0x20, 0x4C);
    // Byte 5 is the '2' of "L2", so flipping its low bit breaks that line's checksum.
    Bytes badCrc = l2;
    badCrc[5] ^= 1;
    // Lines are joined with \r\n and the final message is left out. On failure the part keeps the
    // lines gathered before the fault, and bytes after the final message turn it into an ordinary
    // line.
    const Row rows[] = {
        {"two lines", wire::join({l1, l2, final}), 0, "", "L1\r\nL2"},
        {"no data", final, 0, "", ""},
        {"good ACKs and other bytes skipped",
         wire::join({wire::ack(0x20), l1, wire::text("?\n"), l2, final}), 0, "", "L1\r\nL2"},
        {"fields kept with their separators",
         wire::join({wire::dataMessage(0x20, 0x4C, "a;b;"), final}), 0, "", "a;b;"},
        {"cut off after a data line", wire::join({l1, l2}), 4,
         "Secventa finala de verificare indica o eroare!", "L1"},
        {"last line holds @; but is not final",
         wire::join({l1, wire::dataMessage(0x20, 0x4C, "X@;")}), 4,
         "Secventa finala de verificare indica o eroare!", "L1"},
        {"last line is @; with more", wire::join({l1, wire::dataMessage(0x20, 0x4C, "@;@;")}), 4,
         "Secventa finala de verificare indica o eroare!", "L1"},
        {"final message of another sequence number",
         wire::join({l1, wire::finalMessage(0x21, 0x4C)}), 4,
         "Lungimea datelor primite de la casa de marcat este incorecta!", "L1"},
        {"error ACK inside", wire::join({l1, wire::ack(0x20, 0x31, 0x30), l2, final}), 1,
         "Status bytes of the received ACK response message indicate an error!", "L1"},
        {"broken ACK inside", wire::join({l1, wire::ack(0x21), final}), 4,
         "Incorrect NBL for the received ACK!", "L1"},
        {"bad checksum inside", wire::join({l1, badCrc, final}), 4, "CRC date primite incorect!",
         "L1"},
        {"ends with a good ACK", wire::join({l1, wire::ack(0x20)}), 4, "", "L1"},
        {"ends without 0x0A", wire::join({l1, final, wire::text("xx")}), 4, "", "L1\r\n@;"},
        {"empty", {}, 4, "", ""},
    };
    for (const Row& row : rows) {
        AnswerParts parts;
        StatusBytes status;
        const FrameVerdict verdict =
            FrameCodec::processAckPlusResponse(row.received, 0x20, parts, status);
        EXPECT_EQ(verdict.kind, row.kind) << row.name;
        EXPECT_EQ(verdict.detail, row.detail) << row.name;
        // Every outcome, even empty input, yields exactly one part, so reading parts[0] needs no
        // size check.
        ASSERT_EQ(parts.size(), 1U) << row.name;
        EXPECT_EQ(partText(parts[0]), row.part) << row.name;
    }
}

}  // namespace
