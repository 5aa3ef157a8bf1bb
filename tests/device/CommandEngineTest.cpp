/*
 * Tests CommandEngine over a ScriptedChannel that records the written bytes, call counts and
 * requested time-outs, replays queued input, and has switches that make each channel call fail or
 * throw. A command string is the command byte, a message type digit, a readable name, then
 * optionally "*&" and the data. Each test queues the device's answer, sends such a string and
 * checks the returned kind, the operator text, the answer parts, and what was written or left
 * unread. The engine keeps its sequence number (NBL) and its connection between sends, so tables
 * that need the first NBL build a fresh ScriptedEngine per row. CFG globals such as IS_SIMULATION
 * are reset around each test.
 */
#include "device/CommandEngine.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "device/CFG.h"
#include "device/DeviceCommunicatorFactory.h"
#include "device/ScriptedChannel.h"
#include "device/WireBytes.h"

namespace {

using wire::Bytes;
using Fault = ScriptedChannel::Fault;

// Command strings as the printer object builds them: command byte, message
// type, readable name, then "*&" and the data.
constexpr const wchar_t* kPing =
    L"\x09"
    L"1Ping";
// The type digit picks the response time-out: the recorded time-outs show 1 as Short, 2 as Ack and
// 3 as Data.
constexpr const wchar_t* kAckCommand =
    L"\x30"
    L"2OpenDrawer";
constexpr const wchar_t* kDataCommand =
    L"\x6E"
    L"3ReadDailyAvailableAmounts*&0";
constexpr const wchar_t* kSeriesCommand =
    L"\x4C"
    L"4ReadJournalLines";
constexpr const wchar_t* kBlobCommand =
    L"\x7A"
    L"5ReadJournalBlob*&1";

// The NBL of the first frame a fresh engine writes; answers are built with it so their header
// matches.
constexpr unsigned char kFirstNbl = 0x20;

// An engine over its own scripted channel.
struct ScriptedEngine {
    int send(const wchar_t* command) {
        const wchar_t* text = command;
        return engine.sendCommandToDevice(text, parts);
    }
    int send(const std::wstring& command) { return send(command.c_str()); }
    std::string text() { return engine.getExceptionString(); }

    // Same order as in the Bluetooth fixture: channel binds to the scripted channel before the
    // engine takes ownership of it.
    std::unique_ptr<ScriptedChannel> owned = std::make_unique<ScriptedChannel>();
    ScriptedChannel& channel = *owned;
    CommandEngine engine{DeviceCommunicator(std::move(owned))};
    AnswerParts parts;
};

class CommandEngineTest : public ::testing::Test {
  protected:
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }

    int send(const wchar_t* command) { return scripted.send(command); }
    int send(const std::wstring& command) { return scripted.send(command); }
    std::string text() { return scripted.text(); }

    ScriptedEngine scripted;
    ScriptedChannel& channel = scripted.channel;
    CommandEngine& engine = scripted.engine;
    AnswerParts& parts = scripted.parts;
};

std::string partText(const std::vector<unsigned char>& part) {
    return std::string(part.begin(), part.end());
}

// Binary blob header: 0x02 LEN NBL CMD, five bytes, the declared count, one
// byte, CS1 CS2 0x0A.
Bytes blobHeader(std::string_view count, unsigned char nbl = kFirstNbl) {
    // For count "40" the data is "0000040;", framed by wire::dataMessage with the given NBL and
    // command 0x7A.
    std::string data = "00000" + std::string(count) + ";";
    return wire::dataMessage(nbl, 0x7A, data);
}

// 30 82 00 04 01 02 03 04 and the SHA-256 digest of those eight bytes.
Bytes smallBlob() {
    // The DER header declares four content bytes, so the blob is 8 bytes plus a 32-byte digest, 40
    // in all, which is why the tests declare "40".
    Bytes blob = {0x30, 0x82, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04};
    const Bytes digest = {0xdc, 0x65, 0x85, 0x12, 0x87, 0x17, 0x83, 0x7a, 0x5c, 0x9f, 0xdf,
                          0x0e, 0xb0, 0x00, 0x84, 0xca, 0x8c, 0xf3, 0xa4, 0xd7, 0xcd, 0x3f,
                          0x26, 0x0a, 0xe1, 0x96, 0xed, 0xde, 0x44, 0x67, 0xde, 0xfd};
    blob.insert(blob.end(), digest.begin(), digest.end());
    return blob;
}

TEST_F(CommandEngineTest, SequenceNumbersStartAt0x20AndWrapAfter0x9F) {
    for (int i = 0; i < 130; ++i) {
        // The NBL runs through 128 values, 0x20 to 0x9F, then starts again at 0x20; 130 frames
        // make frames 129 and 130 carry 0x20 and 0x21.
        const unsigned char expected = static_cast<unsigned char>(kFirstNbl + i % 128);
        channel.written.clear();
        channel.queue(wire::ack(expected));
        ASSERT_EQ(send(kAckCommand), 0) << i << ": " << text();
        ASSERT_EQ(channel.written.size(), 7U);
        EXPECT_EQ(channel.written[2], expected) << "frame " << i + 1;
    }
    // Frame 131 would carry 0x22; a refused one must not use it up.
    channel.written.clear();
    // LEN is 0x20 plus NBL, CMD, LEN and the data: 221 data bytes would give 0x20 + 224 = 256,
    // which does not fit a byte, so the command is refused with kind 5 before anything is written.
    EXPECT_EQ(send(L"\x30"
                   L"2Name*&" +
                   std::wstring(221, L'A')),
              5);
    EXPECT_EQ(text(), "Eroare interna: Dimensiunea comenzii depaseste 255!");
    EXPECT_TRUE(channel.written.empty());
    EXPECT_STREQ(engine.getLastCommandHex(), "");
    channel.queue(wire::ack(0x22));
    // With 220 data bytes LEN is exactly 0xFF and the frame is 220 + 7 = 227 bytes, still carrying
    // the unused 0x22.
    EXPECT_EQ(send(L"\x30"
                   L"2Name*&" +
                   std::wstring(220, L'A')),
              0)
        << text();
    ASSERT_EQ(channel.written.size(), 227U);
    EXPECT_EQ(channel.written[1], 0xFF);
    EXPECT_EQ(channel.written[2], 0x22);
}

TEST_F(CommandEngineTest, WritesTheFrameAndCutsTheDataAnswer) {
    // Parts left from an earlier call are replaced, not appended to.
    parts = {{0x01}, {0x02}};
    channel.queue(wire::dataMessage(kFirstNbl, 0x6E, "12.50;3"));
    channel.queue({0xEE});  // not part of the answer
    ASSERT_EQ(send(kDataCommand), 0) << text();
    EXPECT_EQ(channel.written, (Bytes{0x02, 0x24, 0x20, 0x6E, 0x30, 0x35, 0x3A, 0x0A}));
    ASSERT_EQ(parts.size(), 2U);
    // The answer "12.50;3" is cut at ';', and each part keeps a trailing null byte.
    EXPECT_EQ(partText(parts[0]), std::string("12.50\0", 6));
    EXPECT_EQ(partText(parts[1]), std::string("3\0", 2));
    EXPECT_EQ(channel.input.size(), 1U) << "reading stops at the first 0x0A";
    EXPECT_EQ(text(), "Succes!");
}

TEST_F(CommandEngineTest, PingAnswerIsOneByte) {
    channel.queue({0x40, 0x41});
    ASSERT_EQ(send(kPing), 0);
    // A ping writes only its command byte, takes one answer byte and leaves the rest unread.
    EXPECT_EQ(channel.written, Bytes{0x09});
    ASSERT_EQ(parts.size(), 1U);
    EXPECT_EQ(parts[0], Bytes{0x40});
    EXPECT_EQ(channel.input.size(), 1U);
}

TEST_F(CommandEngineTest, AckInsteadOfDataReportsItsStatus) {
    channel.queue({0x06, 0x55, 0x31, 0x30, 0x00, 0x00, 0x0A});
    // An ACK where data was expected gives kind 1 and leaves its two status bytes for lastSTE1 and
    // lastSTE2.
    EXPECT_EQ(send(kDataCommand), 1);
    EXPECT_TRUE(engine.detail().empty());
    EXPECT_EQ(engine.lastSTE1(), 0x31);
    EXPECT_EQ(engine.lastSTE2(), 0x30);
    EXPECT_EQ(text(),
              "Eroare interna raportata de catre casa de marcat: \r\n"
              "STE1 (0x31) Out of paper, printer failure\r\n"
              "STE2 (0x30) Command OK\r\n");
    EXPECT_TRUE(parts.empty());
}

TEST_F(CommandEngineTest, StatusBytesPrintTheirTableLineOrUnknown) {
    struct Row {
        unsigned char ste1;
        unsigned char ste2;
        const char* lines;
    };
    const Row rows[] = {
        {0x31, 0x30, "STE1 (0x31) Out of paper, printer failure\r\nSTE2 (0x30) Command OK\r\n"},
        {0x30, 0x39, "STE1 (0x30) Command OK\r\nSTE2 (0x39) Unknown Error\r\n"},
        {0x39, 0x3C,
         "STE1 (0x39) Incorrect password\r\n"
         "STE2 (0x3C) Illegal command, server communications are active\r\n"},
        {0x40, 0x00, "STE1 (0x40) Unknown Error\r\nSTE2 (0) Unknown Error\r\n"},
        {0xAB, 0x0F, "STE1 (0xab) Unknown Error\r\nSTE2 (0xf) Unknown Error\r\n"},
    };
    // Each ACK must carry the NBL of the frame it answers, so it is taken from the last written
    // frame plus one, or kFirstNbl before anything was written.
    for (const Row& row : rows) {
        channel.queue(wire::ack(static_cast<unsigned char>(
                                    channel.written.empty() ? kFirstNbl : channel.written[2] + 1),
                                row.ste1, row.ste2));
        channel.written.clear();
        EXPECT_EQ(send(kAckCommand), 1);
        EXPECT_EQ(text(),
                  std::string("Eroare interna raportata de catre casa de marcat: \r\n"
                              "Status bytes of the received ACK response message indicate an "
                              "error!\r\n") +
                      row.lines);
    }
}

TEST_F(CommandEngineTest, NackOrRetryEndsTheCommand) {
    for (const unsigned char refusal : {0x15, 0x0E}) {
        channel.input.clear();
        channel.queue({refusal, 0x0A});
        EXPECT_EQ(send(kDataCommand), 1);
        EXPECT_EQ(text(),
                  "Eroare interna raportata de catre casa de marcat: \r\n"
                  "Received NACK or RETRY!\r\n"
                  "STE1 (0x30) Command OK\r\n"
                  "STE2 (0x30) Command OK\r\n");
        // Call counts build up over the loop: one write after the first refusal and two after the
        // second, so neither refusal makes the engine send again.
        EXPECT_EQ(channel.calls.write, refusal == 0x15 ? 1 : 2) << "never sent again";
    }
}

// The data lines are joined with CR LF into one part; the final message ends the reading and
// leaves the 0x55 unread.
TEST_F(CommandEngineTest, ReadsAnAckPlusSeriesUpToItsFinalMessage) {
    channel.queue(wire::join({wire::dataMessage(kFirstNbl, 0x4C, "L1"),
                              wire::dataMessage(kFirstNbl, 0x4C, "L2"),
                              wire::finalMessage(kFirstNbl, 0x4C), Bytes{0x55}}));
    ASSERT_EQ(send(kSeriesCommand), 0) << text();
    ASSERT_EQ(parts.size(), 1U);
    EXPECT_EQ(parts[0], (Bytes{0x4C, 0x31, 0x0D, 0x0A, 0x4C, 0x32}));
    EXPECT_EQ(channel.input.size(), 1U) << "the final message ends the reading";
}

TEST_F(CommandEngineTest, SeriesCutOffIsNotASuccess) {
    struct Row {
        const char* name;
        Bytes answer;
        int kind;
        std::string text;
    };
    const Bytes l1 = wire::dataMessage(kFirstNbl, 0x4C, "L1");
    const std::string badAnswer =
        "Formatul datelor primite de la casa de marcat este incorect!\r\n";
    // Kind 4 marks a badly formed answer and kind 3 a read that ran out; a good ACK in the middle
    // of a series is a format error too.
    const Row rows[] = {
        {"stops after a data line", l1, 4,
         badAnswer + "Secventa finala de verificare indica o eroare!"},
        {"last data line holds @;", wire::join({l1, wire::dataMessage(kFirstNbl, 0x4C, "A@;B")}), 4,
         badAnswer + "Secventa finala de verificare indica o eroare!"},
        {"stops in the middle of a line", wire::join({l1, wire::text("\x02\x25")}), 3,
         "Eroare la citirea datelor de la casa e marcat: Eroare returnata de functia read! S-au "
         "primit date partiale.\r\nEroare: Read Timeout!"},
        {"stops after a good ACK", wire::join({l1, wire::ack(kFirstNbl)}), 4, badAnswer},
        {"nothing at all",
         {},
         3,
         "Eroare la citirea datelor de la casa e marcat: Eroare returnata de functia read!\r\n"
         "Eroare: Read Timeout!"},
    };
    for (const Row& row : rows) {
        ScriptedEngine fresh;
        fresh.channel.queue(row.answer);
        EXPECT_EQ(fresh.send(kSeriesCommand), row.kind) << row.name;
        EXPECT_EQ(fresh.text(), row.text) << row.name;
    }
}

TEST_F(CommandEngineTest, ReadsAndChecksABinaryBlob) {
    // Count "40" makes the engine read exactly 40 bytes after the header, leaving the 0x99; the
    // part keeps only the 8 DER bytes, without the digest.
    channel.queue(wire::join({blobHeader("40"), smallBlob(), Bytes{0x99}}));
    ASSERT_EQ(send(kBlobCommand), 0) << text();
    ASSERT_EQ(parts.size(), 1U);
    EXPECT_EQ(parts[0], (Bytes{0x30, 0x82, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_EQ(channel.input.size(), 1U) << "exactly the declared count is read";
}

TEST_F(CommandEngineTest, RefusesABadBinaryBlob) {
    struct Row {
        const char* name;
        Bytes answer;
        int kind;
        std::string detail;
        std::size_t leftUnread;
    };
    Bytes wrongDigest = smallBlob();
    // Index 20 lies inside the digest, which takes bytes 8 to 39.
    wrongDigest[20] ^= 0x01;
    Bytes notDer = smallBlob();
    notDer[1] = 0x81;
    Bytes badLen = blobHeader("40");
    // Raises the header's LEN byte by one so it no longer matches the frame.
    badLen[1] += 1;
    const Bytes tail(64, 0x00);
    // leftUnread shows where the engine stopped: for the wrong first byte only the 0x06 is taken
    // and the 15-byte header stays, and for a late blob's header the 40 blob bytes stay unread.
    const Row rows[] = {
        {"wrong digest", wire::join({blobHeader("40"), wrongDigest}), 4,
         "Hash-ul jurnalului electronic este incorect!", 0},
        {"not a DER sequence", wire::join({blobHeader("40"), notDer}), 4,
         "Format invalid al blob-ului ASN.1!", 0},
        {"count does not match the DER length",
         wire::join({blobHeader("41"), smallBlob(), Bytes{0}}), 4,
         "Dimensiune invalida a jurnalului electronic!", 0},
        {"wrong first byte", wire::join({Bytes{0x06}, blobHeader("40")}), 1,
         "Byte-ul de start nu este Message start", 13 + 2},
        {"header longer than 30 bytes", wire::join({blobHeader("00000000000000000040"), tail}), 4,
         "Dimensiune invalida a jurnalului electronic!", 33 + 64 - 31},
        {"header too short", wire::dataMessage(kFirstNbl, 0x7A, "00000"), 4,
         "Primul mesaj nu are dimensiunea minima necesara", 0},
        {"header LEN wrong", wire::join({badLen, smallBlob()}), 4,
         "Codificarea primului mesaj al jurnalului este incorecta!", 40},
        {"header of another command (a late blob)",
         wire::join({blobHeader("40", kFirstNbl - 1), smallBlob()}), 4,
         "Incorrect NBL received in the message header!", 40},
        {"no count", wire::join({blobHeader(""), tail}), 4,
         "Lungimea declarata a jurnalului este 0!", 64},
        {"count zero", wire::join({blobHeader("000"), tail}), 4,
         "Lungimea declarata a jurnalului este 0!", 64},
        {"count of 3", wire::join({blobHeader("3"), tail}), 4,
         "Lungimea declarata a jurnalului este invalida!", 64},
        {"count below a minimal blob", wire::join({blobHeader("35"), tail}), 4,
         "Lungimea declarata a jurnalului este invalida!", 64},
        {"count above the largest blob", wire::join({blobHeader("65572"), tail}), 4,
         "Lungimea declarata a jurnalului este invalida!", 64},
        {"count of 17 digits", wire::join({blobHeader("99999999999999999"), tail}), 4,
         "Lungimea declarata a jurnalului este invalida!", 64},
        {"count not decimal", wire::join({blobHeader("4:"), tail}), 4,
         "Lungimea declarata a jurnalului este invalida!", 64},
        {"count with a sign", wire::join({blobHeader("+40"), tail}), 4,
         "Lungimea declarata a jurnalului este invalida!", 64},
        {"count with a blank", wire::join({blobHeader(" 40"), tail}), 4,
         "Lungimea declarata a jurnalului este invalida!", 64},
    };
    for (const Row& row : rows) {
        ScriptedEngine fresh;
        fresh.channel.queue(row.answer);
        EXPECT_EQ(fresh.send(kBlobCommand), row.kind) << row.name;
        EXPECT_EQ(fresh.engine.detail(), row.detail) << row.name;
        EXPECT_TRUE(fresh.parts.empty()) << row.name;
        EXPECT_EQ(fresh.channel.input.size(), row.leftUnread) << row.name;
    }
}

TEST_F(CommandEngineTest, BinaryReadFailuresNameTheStage) {
    struct Row {
        Bytes answer;
        std::string detail;
    };
    // The three stages are no header at all, a header cut after two bytes, and a whole header
    // followed by 2 of the 40 blob bytes; each gives kind 3 with its stage text and the channel's
    // last error.
    const Row rows[] = {
        {{}, "Eroare la citirea datelor binare de la casa de marcat!\r\ncanal: ultima eroare"},
        {{0x02, 0x30}, "Eroare la citirea jurnalului electronic!\r\ncanal: ultima eroare"},
        {wire::join({blobHeader("40"), Bytes{0x30, 0x82}}),
         "Eroare la citirea continutului jurnalului electronic!\r\ncanal: ultima eroare"},
    };
    for (const Row& row : rows) {
        // A fresh engine each time: the header must carry the first NBL.
        ScriptedEngine fresh;
        fresh.channel.queue(row.answer);
        EXPECT_EQ(fresh.send(kBlobCommand), 3);
        EXPECT_EQ(fresh.engine.detail(), row.detail);
    }
}

TEST_F(CommandEngineTest, EveryKindHasItsOperatorText) {
    struct Row {
        const char* name;
        std::function<void(ScriptedChannel&)> script;
        const wchar_t* command;
        int kind;
        std::string text;
    };
    // Kinds seen here: 0 success, 2 send failures, 3 read failures, 4 bad answer format, 5
    // internal errors, 8 connection failures; a thrown standard exception adds its own text, any
    // other exception a generic one.
    const Row rows[] = {
        {"success", [](ScriptedChannel& c) { c.queue(wire::ack(kFirstNbl)); }, kAckCommand, 0,
         "Succes!"},
        {"connect fails", [](ScriptedChannel& c) { c.connectFault = Fault::Fail; }, kAckCommand, 8,
         "Nu s-a putut stabili conexiunea cu casa de marcat!\r\ncanal: ultima eroare"},
        {"connect throws", [](ScriptedChannel& c) { c.connectFault = Fault::Throw; }, kAckCommand,
         8,
         "Nu s-a putut stabili conexiunea cu casa de marcat!\r\n"
         "Probleme de conectare cu casa de marcat!"},
        {"flush fails", [](ScriptedChannel& c) { c.flushFault = Fault::Fail; }, kAckCommand, 3,
         "Eroare la citirea datelor de la casa e marcat: canal: ultima eroare"},
        {"flush throws", [](ScriptedChannel& c) { c.flushFault = Fault::Throw; }, kAckCommand, 3,
         "Eroare la citirea datelor de la casa e marcat: Probleme de comunicare cu casa de "
         "marcat!"},
        {"one character", [](ScriptedChannel&) {}, L"\x30", 5,
         "Eroare interna: Dimensiunea comenzii este incorecta!"},
        {"type 0", [](ScriptedChannel&) {},
         L"\x30"
         L"0Name",
         5, "Eroare interna: Tipul comenzii este incorect!"},
        {"time-out refused", [](ScriptedChannel& c) { c.timeoutFault = Fault::Fail; }, kAckCommand,
         2, "Nu s-au putut trimite date catre casa de marcat: canal: ultima eroare"},
        {"time-out throws", [](ScriptedChannel& c) { c.timeoutFault = Fault::Throw; }, kAckCommand,
         5, "Eroare interna: Internal engine error: port pierdut"},
        {"time-out throws something else",
         [](ScriptedChannel& c) { c.timeoutFault = Fault::ThrowNonStd; }, kAckCommand, 5,
         "Eroare interna: Internal engine error!"},
        {"short message refused", [](ScriptedChannel&) {},
         L"\x41"
         L"1Ping",
         5, "Eroare interna: "},
        {"write fails", [](ScriptedChannel& c) { c.writeFault = Fault::Fail; }, kAckCommand, 2,
         "Nu s-au putut trimite date catre casa de marcat: Nu se pot trimite date catre casa de "
         "marcat!\r\ncanal: ultima eroare"},
        {"write throws", [](ScriptedChannel& c) { c.writeFault = Fault::Throw; }, kAckCommand, 2,
         "Nu s-au putut trimite date catre casa de marcat: Exceptie la trimiterea datelor catre "
         "casa de marcat!"},
        {"ping unanswered", [](ScriptedChannel&) {}, kPing, 3,
         "Eroare la citirea datelor de la casa e marcat: "},
        {"read throws", [](ScriptedChannel& c) { c.readFault = Fault::Throw; }, kDataCommand, 3,
         "Eroare la citirea datelor de la casa e marcat: Exceptie la citirea datelor de la casa "
         "de marcat!"},
        {"blob read throws", [](ScriptedChannel& c) { c.readFault = Fault::Throw; }, kBlobCommand,
         3,
         "Eroare la citirea datelor de la casa e marcat: Exceptie la citirea datelor de la casa "
         "de marcat!"},
        {"bad checksum",
         [](ScriptedChannel& c) {
             Bytes answer = wire::dataMessage(kFirstNbl, 0x6E, "1");
             // For data "1" the frame is STX LEN NBL CMD '1' CS CS ETX, so index 5 is the first
             // checksum byte and the flip fails the check.
             answer[5] ^= 1;
             c.queue(answer);
         },
         kDataCommand, 4,
         "Formatul datelor primite de la casa de marcat este incorect!\r\nIncorrect CRC!"},
        {"unknown message type",
         [](ScriptedChannel& c) { c.queue(wire::dataMessage(kFirstNbl, 0x30, "1")); },
         L"\x30"
         L"9Name",
         5, "Eroare interna: Unexpected return!"},
    };
    for (const Row& row : rows) {
        ScriptedEngine fresh;
        row.script(fresh.channel);
        EXPECT_EQ(fresh.send(row.command), row.kind) << row.name;
        EXPECT_EQ(fresh.engine.lastErrorKind(), row.kind) << row.name;
        EXPECT_EQ(fresh.text(), row.text) << row.name;
    }
}

TEST_F(CommandEngineTest, SimulationBuildsButSendsNothing) {
    CFG::IS_SIMULATION = 1;
    // In simulation the frame is built and the NBL still advances, so the second frame shows 0x21
    // in its hex and the next real send expects 0x22.
    EXPECT_EQ(send(kDataCommand), 6);
    EXPECT_EQ(send(kDataCommand), 6);
    EXPECT_EQ(text(),
              "The command was correctly generated, but it was not sent to device, we are in "
              "SIMULATION mode!");
    // Simulation connects once and flushes on every send, but writes nothing.
    EXPECT_EQ(channel.calls.connect, 1);
    EXPECT_EQ(channel.calls.flush, 2);
    EXPECT_EQ(channel.calls.write, 0);
    EXPECT_TRUE(channel.written.empty());
    EXPECT_STREQ(engine.getLastCommandHex(), "02 24 21 6E 30 35 3B 0A");
    CFG::IS_SIMULATION = 0;
    channel.queue(wire::ack(0x22));
    EXPECT_EQ(send(kAckCommand), 0) << text();
}

TEST_F(CommandEngineTest, LanConnectionGivesTheBareConnectionText) {
    CommandEngine lan{DeviceCommunicatorFactory::create(DeviceConnectionType::Lan)};
    const wchar_t* command = kPing;
    // The LAN connection fails with kind 8, and its text has nothing after the line break.
    EXPECT_EQ(lan.sendCommandToDevice(command, parts), 8);
    EXPECT_STREQ(lan.getExceptionString(),
                 "Nu s-a putut stabili conexiunea cu casa de marcat!\r\n");

    // An unknown connection type has no channel at all; sends still fail cleanly.
    CommandEngine none{DeviceCommunicatorFactory::create(static_cast<DeviceConnectionType>(9))};
    // An unknown type gives kind 8 again, an unavailable device and a harmless disconnect.
    EXPECT_EQ(none.sendCommandToDevice(command, parts), 8);
    EXPECT_FALSE(none.isDeviceAvailable());
    none.disconnectDevice();
}

TEST_F(CommandEngineTest, ConnectsLazilyAndRemembersTheTimeOutType) {
    EXPECT_EQ(channel.calls.connect, 0);
    channel.queue(wire::ack(0x20));
    channel.queue(wire::ack(0x21));
    channel.queue(wire::dataMessage(0x22, 0x6E, "1"));
    channel.queue({0x40});
    // The engine connects on the first send only, and asks for a time-out only when the type
    // changes: the second Ack adds no entry.
    ASSERT_EQ(send(kAckCommand), 0);
    ASSERT_EQ(send(kAckCommand), 0);
    ASSERT_EQ(send(kDataCommand), 0);
    ASSERT_EQ(send(kPing), 0);
    EXPECT_EQ(channel.calls.connect, 1);
    EXPECT_EQ(channel.timeouts,
              (std::vector<OptionMessageType>{OptionMessageType::Ack, OptionMessageType::Data,
                                              OptionMessageType::Short}));

    // A failed read leaves the engine connected; only a disconnect closes it.
    EXPECT_EQ(send(kPing), 3);
    EXPECT_EQ(channel.calls.connect, 1);
    engine.disconnectDevice();
    EXPECT_EQ(channel.calls.disconnect, 1);
    channel.queue({0x40});
    ASSERT_EQ(send(kPing), 0);
    EXPECT_EQ(channel.calls.connect, 2);
    EXPECT_EQ(channel.timeouts.back(), OptionMessageType::Short);
    EXPECT_EQ(channel.timeouts.size(), 4U) << "applied again after the disconnect";

    // A refused time-out is not remembered, so it is asked for again.
    channel.timeoutFault = Fault::Fail;
    // The refused request is still recorded as the fifth entry; it is not remembered, so the next
    // send asks again for the sixth.
    EXPECT_EQ(send(kAckCommand), 2);
    channel.timeoutFault = Fault::None;
    // The refused time-out stopped the send before its frame was built.
    channel.queue(wire::ack(0x23));
    // The refused send used no NBL, so this frame carries 0x23 after 0x20, 0x21 and 0x22.
    EXPECT_EQ(send(kAckCommand), 0) << text();
    EXPECT_EQ(channel.timeouts.size(), 6U);
}

TEST_F(CommandEngineTest, LastFrameDiagnostics) {
    struct Row {
        const wchar_t* command;
        const char* ascii;
        const char* hex;
    };
    // The ASCII line names the frame bytes and shows the data, with 0x80 and 0x01 as blanks; a
    // ping shows one blank and its single byte, and a refused type clears both.
    const Row rows[] = {
        {L"\x6E"
         L"2Name",
         "STX LEN NBL CMD CS CS ETX", "02 23 20 6E 36 3D 0A"},
        {L"\x6E"
         L"2Name*&0;A b\x7F\x80\x01",
         "STX LEN NBL CMD 0;A b\x7F   CS CS ETX ", "02 2B 21 6E 30 3B 41 20 62 7F 80 01 39 32 0A"},
        {kPing, " ", "09"},
        {L"\x04"
         L"1Other",
         " ", "04"},
        {L"\x30"
         L"0Name",
         "", ""},
        {L"\x30"
         L"2Name*&"
         L"0123456789012345678901234567890123456789",
         nullptr, nullptr},
    };
    CFG::IS_SIMULATION = 1;
    for (const Row& row : rows) {
        send(row.command);
        if (row.ascii == nullptr) {
            EXPECT_EQ(std::string(engine.getLastCommandAscii()),
                      "STX LEN NBL CMD 0123456789012345678901234567890123456789 CS CS ETX ");
            // A 40-byte data frame is 47 bytes, two hex digits and a space each, without the last
            // space.
            EXPECT_EQ(std::string(engine.getLastCommandHex()).size(), 47U * 3 - 1);
            continue;
        }
        EXPECT_STREQ(engine.getLastCommandAscii(), row.ascii);
        EXPECT_STREQ(engine.getLastCommandHex(), row.hex);
    }
}

TEST_F(CommandEngineTest, LongInputsAreRefusedOrGrowTheirBuffers) {
    // A long readable name is never sent; long data is refused.
    CFG::IS_SIMULATION = 1;
    EXPECT_EQ(send(L"\x30"
                   L"2" +
                   std::wstring(20000, L'N')),
              6);
    // A 20000-character name is accepted, but the frame holds no name: 20 hex characters is a
    // 7-byte frame.
    EXPECT_EQ(std::string(engine.getLastCommandHex()).size(), 20U);
    EXPECT_EQ(send(L"\x30"
                   L"2Name*&" +
                   std::wstring(20000, L'D')),
              5);
    CFG::IS_SIMULATION = 0;

    // A series far longer than the reserved buffers; the ping before it
    // uses no sequence number.
    channel.queue({0x40});
    // The simulated frame above used 0x20 and the refused one none; the ping takes no NBL, so the
    // series answers carry 0x21.
    ASSERT_EQ(send(kPing), 0);
    const std::string line(200, 'x');
    for (int i = 0; i < 50; ++i) {
        channel.queue(wire::dataMessage(0x21, 0x4C, line));
    }
    channel.queue(wire::finalMessage(0x21, 0x4C));
    ASSERT_EQ(send(kSeriesCommand), 0) << text();
    ASSERT_EQ(parts.size(), 1U);
    // 50 lines of 200 bytes joined by 49 CR LF pairs.
    EXPECT_EQ(parts[0].size(), 50U * 200 + 49 * 2);
}

TEST_F(CommandEngineTest, AvailabilityCopiesTheChannelError) {
    EXPECT_TRUE(engine.isDeviceAvailable());
    channel.available = false;
    EXPECT_FALSE(engine.isDeviceAvailable());
    // When the channel is not available, its last error is copied into the engine's detail.
    EXPECT_EQ(engine.detail(), "canal: ultima eroare");
}

TEST_F(CommandEngineTest, NullCommandIsRefused) {
    const wchar_t* command = nullptr;
    // A null command is refused as a wrong size, with kind 5.
    EXPECT_EQ(engine.sendCommandToDevice(command, parts), 5);
    EXPECT_EQ(text(), "Eroare interna: Dimensiunea comenzii este incorecta!");
}

TEST_F(CommandEngineTest, InstanceIsOneEngine) {
    // getInstance returns the same engine on every call.
    EXPECT_EQ(&CommandEngine::getInstance(), &CommandEngine::getInstance());
}

}  // namespace
