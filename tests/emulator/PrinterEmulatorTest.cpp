/*
 * Drives a PrinterEmulator with hand-built bytes through answerTo and compares what it sends back
 * with frames and acks built apart from it in HandBuiltFrames.h. Each test registers handlers with
 * on(), some keyed by a first field, whose Answer kind (ack, fields, data bytes, series, blob)
 * fixes the wire shape of the reply. Besides the bytes, the tests read the emulator's own records:
 * commandsExecuted, receivedMessages, receivedCommands, handlerError, ignoredBytes and the clock
 * in state().reports.
 */
#include "emulator/PrinterEmulator.h"

#include <gtest/gtest.h>

#include <ctime>
#include <stdexcept>
#include <string>

#include "AnswerTo.h"
#include "HandBuiltFrames.h"

using emulator::Answer;
using emulator::CommandRequest;
using emulator::PrinterEmulator;
using emulator::PrinterState;
using emulator::SeriesMessage;
using handbuilt::answerTo;
using handbuilt::Bytes;

namespace {

// Turns each pair of hex digits into one byte; a trailing odd digit is dropped, and a non-hex pair
// makes std::stoi throw.
Bytes hex(const char* text) {
    Bytes bytes;
    for (const char* p = text; p[0] && p[1]; p += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
    }
    return bytes;
}

}  // namespace

TEST(PrinterEmulatorTest, PingAndStatusRequestAnswerTheStatusByte) {
    PrinterEmulator printer;
    // A ping gets one bare status byte, 0x40 until pingStatus is changed; 0x04 answers the same
    // byte.
    EXPECT_EQ(answerTo(printer, {0x09}), Bytes{0x40});
    printer.state().pingStatus = 0x42;
    EXPECT_EQ(answerTo(printer, {0x09}), Bytes{0x42});
    EXPECT_EQ(answerTo(printer, {0x04}), Bytes{0x42});
}

TEST(PrinterEmulatorTest, SuccessAckEchoesTheSequenceNumber) {
    PrinterEmulator printer;
    printer.on(0x6E, [](const CommandRequest&, PrinterState&) { return Answer::ack(); });
    // Worked: one data byte "0" gives LEN 0x24, and 0x24^0x20^0x6E^0x30 = 0x5A is sent as 0x35
    // 0x3A; the ack's 0x20^0x30^0x30 = 0x20 is sent as 0x32 0x30.
    EXPECT_EQ(answerTo(printer, hex("0224206E30353A0A")), hex("0620303032300A"));
    EXPECT_EQ(answerTo(printer, handbuilt::frame(0x9F, 0x6E)), handbuilt::ack(0x9F, 0x30, 0x30));
    EXPECT_EQ(printer.state().commandsExecuted, 2u);
}

TEST(PrinterEmulatorTest, UnknownCommandGetsInvalidCommandStatus) {
    PrinterEmulator printer;
    // A command with no handler gets status 0x30 0x31 and is not counted; checksum 0x20^0x30^0x31
    // = 0x21 gives 0x32 0x31.
    EXPECT_EQ(answerTo(printer, handbuilt::frame(0x20, 0x6E, "0")), hex("0620303132310A"));
    EXPECT_EQ(printer.state().commandsExecuted, 0u);
}

TEST(PrinterEmulatorTest, MalformedFramesGetNackAndTheNextFrameIsReadAgain) {
    struct Case {
        const char* name;
        Bytes frame;
    };
    Bytes badChecksum = handbuilt::frame(0x20, 0x30, "1;2");
    // Flipping the low bit of CS2 keeps the frame's shape but breaks its checksum.
    badChecksum[badChecksum.size() - 2] ^= 0x01;
    Bytes noTerminator = handbuilt::frame(0x20, 0x30, "1;2");
    noTerminator.back() = 0x0D;
    // A LEN under 0x23 cannot cover the header itself, and sequences outside 0x20..0x9F are
    // refused the same way.
    const Case cases[] = {
        {"checksum", badChecksum},
        {"terminator", noTerminator},
        {"LEN below 0x23", {0x02, 0x22}},
        {"sequence above 0x9F", handbuilt::frame(0xA0, 0x30)},
        {"sequence below 0x20", handbuilt::frame(0x1F, 0x30)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrinterEmulator printer;
        Bytes input = c.frame;
        // A good frame right after the bad one shows the emulator picks up again instead of
        // swallowing it.
        const Bytes good = handbuilt::frame(0x21, 0x30);
        input.insert(input.end(), good.begin(), good.end());
        // One NACK (0x15) for the bad frame, then the unknown-command ack, since 0x30 has no
        // handler here.
        EXPECT_EQ(answerTo(printer, input),
                  handbuilt::join({{0x15}, handbuilt::ack(0x21, 0x30, 0x31)}));
        // The refused bytes are still logged as a received message, but only the good frame counts
        // as a command.
        EXPECT_EQ(printer.receivedMessages().front(), c.frame);
        EXPECT_EQ(printer.receivedCommands().size(), 1u);
    }
}

TEST(PrinterEmulatorTest, FrameIsCutByItsLengthSoDataMayHoldLineFeeds) {
    PrinterEmulator printer;
    CommandRequest seen;
    printer.on(0x31, [&seen](const CommandRequest& request, PrinterState&) {
        seen = request;
        return Answer::ack();
    });
    // Holds 0x0A, 0x02 and 0x09, the bytes that end a frame, start one and ping; since the frame
    // is cut by LEN they stay data.
    const std::string data = std::string("A\n") + '\x02' + ";\x09;";
    EXPECT_EQ(answerTo(printer, handbuilt::frame(0x33, 0x31, data)),
              handbuilt::ack(0x33, 0x30, 0x30));
    EXPECT_EQ(seen.text(), data);
    EXPECT_EQ(seen.sequence, 0x33);
    // Fields split at ';', and the trailing ';' adds no empty field.
    EXPECT_EQ(seen.fields(), (std::vector<std::string>{"A\n\x02", "\x09"}));
}

TEST(PrinterEmulatorTest, DataMessageCarriesFieldsAndEchoesSequence) {
    PrinterEmulator printer;
    printer.on(0x30, [](const CommandRequest&, PrinterState&) {
        // Each field is sent followed by ';', so {"12","AB"} goes out as "12;AB;" under the
        // request's sequence and command.
        return Answer::fields({"12", "AB"});
    });
    printer.on(0x32, [](const CommandRequest&, PrinterState&) { return Answer::dataBytes({}); });
    EXPECT_EQ(answerTo(printer, handbuilt::frame(0x45, 0x30)),
              handbuilt::frame(0x45, 0x30, "12;AB;"));
    EXPECT_EQ(answerTo(printer, handbuilt::frame(0x46, 0x32)), handbuilt::frame(0x46, 0x32));
}

TEST(PrinterEmulatorTest, FirstFieldSelectsAmongCommandsSharingAByte) {
    PrinterEmulator printer;
    const auto reply = [](const std::string& text) {
        return [text](const CommandRequest&, PrinterState&) { return Answer::fields({text}); };
    };
    printer.on(0x90, reply("any"));
    printer.on(0x90, "1", reply("one"));
    printer.on(0x90, "2", reply("two"));
    EXPECT_EQ(answerTo(printer, handbuilt::frame(0x20, 0x90, "1;x")),
              handbuilt::frame(0x20, 0x90, "one;"));
    EXPECT_EQ(answerTo(printer, handbuilt::frame(0x21, 0x90, "2")),
              handbuilt::frame(0x21, 0x90, "two;"));
    // First field "3" matches no keyed handler, so the unkeyed one answers; the second field plays
    // no part in the choice.
    EXPECT_EQ(answerTo(printer, handbuilt::frame(0x22, 0x90, "3;1")),
              handbuilt::frame(0x22, 0x90, "any;"));
}

TEST(PrinterEmulatorTest, AckPlusSeriesIsDataLinesThenTheFinalMessage) {
    PrinterEmulator printer;
    printer.on(0x7C, [](const CommandRequest&, PrinterState&) {
        return Answer::series(
            {SeriesMessage::line("L1"), SeriesMessage::ack(), SeriesMessage::line("L2")});
    });
    // The frame for data "@;" spelled out: LEN 0x25, and 0x25^0x50^0x7C^0x40^0x3B = 0x72 is sent
    // as 0x37 0x32.
    const Bytes expectedFinal{0x02, 0x25, 0x50, 0x7C, '@', ';', 0x37, 0x32, 0x0A};
    EXPECT_EQ(answerTo(printer, handbuilt::frame(0x50, 0x7C, "j0")),
              handbuilt::join({handbuilt::frame(0x50, 0x7C, "L1"), handbuilt::ack(0x50, 0x30, 0x30),
                               handbuilt::frame(0x50, 0x7C, "L2"), expectedFinal}));
}

TEST(PrinterEmulatorTest, BlobHasCountingHeaderDerAndSha256) {
    PrinterEmulator printer;
    printer.on(0x7D, [](const CommandRequest&, PrinterState&) {
        return Answer::blob({1, 2, 3, 4});
    });
    const Bytes out = answerTo(printer, handbuilt::frame(0x21, 0x7D, "Z;1"));

    // Header: the count is written from offset 9 to h - 5.
    const Bytes header = handbuilt::frame(0x21, 0x7D, "SIZE=40;");
    ASSERT_GT(out.size(), header.size());
    ASSERT_EQ(Bytes(out.begin(), out.begin() + header.size()), header);
    const std::size_t h = header.size();
    EXPECT_EQ(std::string(header.begin() + 9, header.begin() + (h - 4)), "40");

    // SHA-256 of 30 82 00 04 01 02 03 04, worked out apart from the emulator.
    const Bytes body =
        handbuilt::join({{0x30, 0x82, 0x00, 0x04, 1, 2, 3, 4},
                         hex("dc6585128717837a5c9fdf0eb00084ca8cf3a4d7cd3f260ae196edde4467defd")});
    EXPECT_EQ(Bytes(out.begin() + h, out.end()), body);
    EXPECT_EQ(body.size(), 40u);
}

TEST(PrinterEmulatorTest, HandlerThatThrowsLeavesNoAnswerAndSaysWhy) {
    PrinterEmulator printer;
    // No bytes go out for the throwing handler; its message is kept in handlerError().
    printer.on(0x30, [](const CommandRequest&, PrinterState&) -> Answer {
        throw std::runtime_error("no such register");
    });
    printer.on(0x31, [](const CommandRequest&, PrinterState&) {
        // 221 data bytes would need LEN 0x23 + 221 = 256, more than a byte holds; this also gets
        // no answer and replaces the stored error.
        return Answer::dataBytes(Bytes(221, 'x'));
    });
    EXPECT_TRUE(answerTo(printer, handbuilt::frame(0x20, 0x30)).empty());
    EXPECT_EQ(printer.handlerError(), "no such register");
    EXPECT_TRUE(answerTo(printer, handbuilt::frame(0x21, 0x31)).empty());
    EXPECT_NE(printer.handlerError(), "no such register");
}

TEST(PrinterEmulatorTest, NoiseBetweenMessagesIsIgnored) {
    PrinterEmulator printer;
    // 0x0A and 0xFF outside any frame are counted and skipped; the 0x09 after them is still a
    // ping.
    EXPECT_EQ(answerTo(printer, {0x0A, 0xFF, 0x09}), Bytes{0x40});
    EXPECT_EQ(printer.ignoredBytes(), 2u);
}

TEST(PrinterEmulatorTest, TheClockFollowsTheHostUntilFixedToARealDay) {
    const auto hostDate = [] {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        char text[8] = {};
        localtime_r(&now, &local);
        std::strftime(text, sizeof text, "%d%m%y", &local);
        return std::string(text);
    };
    PrinterEmulator printer;
    const std::string before = hostDate();
    const std::string today = printer.state().reports.today();
    // The host date is read before and after today() so a midnight in between cannot fail the
    // check.
    EXPECT_TRUE(today == before || today == hostDate()) << today;  // midnight may pass

    struct Case {
        const char* date;
        const char* time;
        bool taken;
    };
    // Taken: 29 February of a leap year and a day's last minute. Refused: 29.02.25, 31 April, day
    // 0, month 13, a short date, a letter O, hour 24 and minute 60.
    const Case cases[] = {
        {"290224", "1200", true},  {"290225", "1200", false}, {"310425", "1200", false},
        {"000125", "1200", false}, {"011325", "1200", false}, {"1501", "1200", false},
        {"15O125", "1200", false}, {"150125", "2400", false}, {"150125", "1260", false},
        {"311299", "2359", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " " + c.time);
        const std::string was = printer.state().reports.today();
        EXPECT_EQ(printer.fixClock(c.date, c.time), c.taken);
        // A refused date leaves the day as it was; the time of day is checked only when the date
        // was taken.
        EXPECT_EQ(printer.state().reports.today(), c.taken ? c.date : was);
        if (c.taken) {
            EXPECT_EQ(printer.state().reports.timeOfDay(), c.time);
        }
    }
}
