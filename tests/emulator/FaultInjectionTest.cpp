/*
 * Drives PrinterEmulator directly: receive takes the bytes a host sends and returns Emissions
 * holding answer bytes, a delay and a hang-up flag. Faults added with inject wait in the printer
 * until a message they match arrives, then shape its answer. onCommand and onOccurrence narrow
 * which message that is, and busy pings and pauses last beyond one message. The fixture registers
 * handlers answering with an ack, one data field and a blob, and the stepped-clock tests replace
 * the clock to follow pauses and print times.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "HandBuiltFrames.h"
#include "emulator/Fault.h"
#include "emulator/PrinterEmulator.h"

using emulator::Answer;
using emulator::CommandRequest;
using emulator::Emission;
using emulator::Fault;
using emulator::PrinterEmulator;
using emulator::PrinterState;
using handbuilt::Bytes;

namespace {

class FaultInjectionTest : public ::testing::Test {
  protected:
    FaultInjectionTest() {
        printer.on(0x31, [](const CommandRequest&, PrinterState&) { return Answer::ack(); });
        printer.on(0x32,
                   [](const CommandRequest&, PrinterState&) { return Answer::fields({"7"}); });
        printer.on(0x33, [](const CommandRequest&, PrinterState&) { return Answer::blob({9}); });
    }

    Bytes ping() { return single(Bytes{0x09}).bytes; }
    Emission single(const Bytes& input) {
        std::vector<Emission> emissions = printer.receive(input);
        // Only the first emission is looked at; when nothing is sent, an empty Emission with delay
        // -1 comes back.
        return emissions.empty() ? Emission::of({}, -1) : emissions.front();
    }

    PrinterEmulator printer;
};

}  // namespace

TEST_F(FaultInjectionTest, EachFaultShapesTheAnswerToTheNextCommand) {
    struct Case {
        const char* name;
        Fault fault;
        Bytes answer;  // empty: nothing sent
        bool ran;      // the command took effect
        int delayMs = 0;
        bool hangUp = false;
    };
    // The correct ack for sequence 0x21 ends in checksum bytes 0x32 0x31: the checksum fault turns
    // the last one into 0x30, and the length fault inserts an extra 0x30 before them. Refusals and
    // status leave the command unexecuted, while drop, wrong sequence, checksum and length still
    // run it.
    const Case cases[] = {
        {"ping-only fault", Fault::busyPings(1), handbuilt::ack(0x21, 0x30, 0x30), true},
        {"silence", Fault::silence(), {}, false},
        {"drop answer", Fault::dropAnswer(), {}, true},
        {"nack", Fault::nack(), {0x15}, false},
        {"retry", Fault::retry(), {0x0E}, false},
        {"status", Fault::status(0x31, 0x30), handbuilt::ack(0x21, 0x31, 0x30), false},
        {"wrong sequence", Fault::wrongSequence(), handbuilt::ack(0x22, 0x30, 0x30), true},
        {"wrong checksum",
         Fault::wrongChecksum(),
         {0x06, 0x21, 0x30, 0x30, 0x32, 0x30, 0x0A},
         true},
        {"wrong length",
         Fault::wrongLength(),
         {0x06, 0x21, 0x30, 0x30, 0x30, 0x32, 0x31, 0x0A},
         true},
        {"late", Fault::late(700), handbuilt::ack(0x21, 0x30, 0x30), true, 700},
        {"hang-up", Fault::hangUp(), {}, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh emulator per case keeps a leftover fault from reaching the next case.
        PrinterEmulator fresh;
        fresh.on(0x31, [](const CommandRequest&, PrinterState&) { return Answer::ack(); });
        fresh.inject(c.fault);
        const std::vector<Emission> emissions = fresh.receive(handbuilt::frame(0x21, 0x31));
        // A hang-up is one emission even though it sends no bytes; any other empty answer means no
        // emission at all.
        ASSERT_EQ(emissions.size(), c.answer.empty() && !c.hangUp ? 0u : 1u);
        if (!emissions.empty()) {
            EXPECT_EQ(emissions[0].bytes, c.answer);
            EXPECT_EQ(emissions[0].delayMs, c.delayMs);
            EXPECT_EQ(emissions[0].hangUp, c.hangUp);
        }
        EXPECT_EQ(fresh.state().commandsExecuted, c.ran ? 1u : 0u);
        // One command used the fault up; the one after it is answered as usual.
        EXPECT_EQ(fresh.receive(handbuilt::frame(0x22, 0x31)).at(0).bytes,
                  handbuilt::ack(0x22, 0x30, 0x30));
    }
}

TEST_F(FaultInjectionTest, LengthAndChecksumFaultsOnDataAndBlobAnswers) {
    printer.inject(Fault::wrongLength());
    const Bytes lengthOff = single(handbuilt::frame(0x40, 0x32)).bytes;
    ASSERT_EQ(lengthOff.size(), handbuilt::frame(0x40, 0x32, "7;").size());
    // The data answer is as long as the correct frame for "7;", but its LEN byte is one higher
    // than 0x23 plus the two payload bytes.
    EXPECT_EQ(lengthOff[1], 0x23 + 2 + 1);
    // Only the length is wrong: the checksum matches the bytes as sent.
    unsigned char cs = 0;
    // The XOR runs from LEN to the last data byte, stopping before the two checksum bytes and the
    // final 0x0A.
    for (std::size_t i = 1; i + 3 < lengthOff.size(); ++i) {
        cs ^= lengthOff[i];
    }
    EXPECT_EQ(lengthOff[lengthOff.size() - 3], handbuilt::hi(cs));
    EXPECT_EQ(lengthOff[lengthOff.size() - 2], handbuilt::lo(cs));

    const Bytes blob = single(handbuilt::frame(0x41, 0x33)).bytes;
    printer.inject(Fault::wrongChecksum());
    Bytes badDigest = single(handbuilt::frame(0x41, 0x33)).bytes;
    ASSERT_EQ(badDigest.size(), blob.size());
    // On the blob, the checksum fault flips the lowest bit of the last byte and leaves every other
    // byte as in the correct answer.
    EXPECT_EQ(badDigest.back() ^ blob.back(), 0x01);
    badDigest.back() = blob.back();
    EXPECT_EQ(badDigest, blob);
}

TEST_F(FaultInjectionTest, UntargetedCommandFaultsLeavePingsAlone) {
    printer.inject(Fault::nack());
    // The nack is held for the next command, so the ping in between is answered as usual.
    EXPECT_EQ(ping(), Bytes{0x40});
    EXPECT_EQ(single(handbuilt::frame(0x20, 0x31)).bytes, Bytes{0x15});
}

TEST_F(FaultInjectionTest, TargetedFaultWaitsForItsCommandByte) {
    printer.inject(Fault::status(0x30, 0x34).onCommand(0x32));
    printer.inject(Fault::silence().onCommand(0x09));
    // Targeted faults do not block each other: the silence injected second fires on the first
    // ping, and the status waits until command 0x32 arrives.
    EXPECT_EQ(single(handbuilt::frame(0x20, 0x31)).bytes, handbuilt::ack(0x20, 0x30, 0x30));
    EXPECT_TRUE(printer.receive(Bytes{0x09}).empty());
    EXPECT_EQ(single(handbuilt::frame(0x21, 0x32)).bytes, handbuilt::ack(0x21, 0x30, 0x34));
    EXPECT_EQ(printer.pendingFaults(), 0u);
    EXPECT_EQ(ping(), Bytes{0x40});
}

TEST_F(FaultInjectionTest, BusyPingsThenReadyAndOneOffPingStatus) {
    printer.inject(Fault::busyPings(2));
    printer.inject(Fault::ping(0x42));
    // Busy pings skip the command in between, and the one-off ping status applies only after both
    // busy pings are used.
    EXPECT_EQ(ping(), Bytes{0x41});
    EXPECT_EQ(single(handbuilt::frame(0x20, 0x31)).bytes, handbuilt::ack(0x20, 0x30, 0x30));
    EXPECT_EQ(ping(), Bytes{0x41});
    EXPECT_EQ(ping(), Bytes{0x42});
    EXPECT_EQ(ping(), Bytes{0x40});
}

TEST_F(FaultInjectionTest, PingFaultsReachPingsWhenTargeted) {
    printer.inject(Fault::late(900).onCommand(0x09));
    printer.inject(Fault::retry().onCommand(0x09));
    printer.inject(Fault::hangUp().onCommand(0x09));
    // Each ping takes the next targeted fault in injection order; the late one keeps the usual
    // answer but delays it by 900 ms.
    const Emission late = single({0x09});
    EXPECT_EQ(late.bytes, Bytes{0x40});
    EXPECT_EQ(late.delayMs, 900);
    EXPECT_EQ(ping(), Bytes{0x0E});
    EXPECT_TRUE(single({0x09}).hangUp);
}

TEST_F(FaultInjectionTest, NthOccurrenceOfACommandLosesItsAnswer) {
    // Only 0x31 commands count toward the third occurrence; the 0x32 command in between runs but
    // is not counted, so the frame with sequence 0x23 loses its answer.
    printer.inject(Fault::dropAnswer().onCommand(0x31).onOccurrence(3));
    EXPECT_EQ(single(handbuilt::frame(0x20, 0x31)).bytes, handbuilt::ack(0x20, 0x30, 0x30));
    EXPECT_FALSE(single(handbuilt::frame(0x21, 0x32)).bytes.empty());
    EXPECT_EQ(single(handbuilt::frame(0x22, 0x31)).bytes, handbuilt::ack(0x22, 0x30, 0x30));
    EXPECT_TRUE(printer.receive(handbuilt::frame(0x23, 0x31)).empty());
    EXPECT_EQ(printer.state().commandsExecuted, 4u);
    EXPECT_EQ(single(handbuilt::frame(0x24, 0x31)).bytes, handbuilt::ack(0x24, 0x30, 0x30));
}

// A clock the test moves by hand.
class SteppedClockTest : public FaultInjectionTest {
  protected:
    SteppedClockTest() {
        // The printer reads time through this lambda, so now, which starts at the clock's zero,
        // moves only through advance.
        printer.setClock([this] { return now; });
    }
    void advance(int ms) { now += std::chrono::milliseconds(ms); }

    PrinterEmulator::Clock::time_point now{};
};

TEST_F(SteppedClockTest, PauseHoldsEverythingThatArrivesUntilItEnds) {
    printer.inject(Fault::pause(7000));
    // The ping that starts the pause and everything after it until the end
    // are answered together when the printer wakes.
    const Emission first = single({0x09});
    EXPECT_EQ(first.bytes, Bytes{0x40});
    // Each delay is the pause's end minus the current time: 7000 at 0, 4500 at 2500, 3500 at 3500,
    // and 0 from 7000 on.
    EXPECT_EQ(first.delayMs, 7000);
    advance(2500);
    EXPECT_EQ(single({0x09}).delayMs, 4500);
    advance(1000);
    const Emission command = single(handbuilt::frame(0x20, 0x31));
    EXPECT_EQ(command.bytes, handbuilt::ack(0x20, 0x30, 0x30));
    EXPECT_EQ(command.delayMs, 3500);
    advance(3500);
    EXPECT_EQ(single({0x09}).delayMs, 0);
    EXPECT_EQ(single(handbuilt::frame(0x21, 0x31)).delayMs, 0);
}

TEST_F(SteppedClockTest, PingsAreBusyWhileTheLinesOfPrintingCommandsPrint) {
    printer.on(0x37, [](const CommandRequest&, PrinterState&) { return Answer::ack(); });
    printer.on(0x38, [](const CommandRequest&, PrinterState&) { return Answer::ack(0x31, 0x30); });
    printer.on(0x72, [](const CommandRequest&, PrinterState&) { return Answer::fields({"1"}); });
    printer.setLinePrintTime(std::chrono::milliseconds(30));
    single(handbuilt::frame(0x20, 0x37));  // a text line: one line
    single(handbuilt::frame(0x21, 0x37));
    // Two one-line commands at 30 ms each keep the printer busy for 60 ms: still busy at 59, ready
    // at 60.
    EXPECT_EQ(ping(), Bytes{0x41});
    advance(59);
    EXPECT_EQ(ping(), Bytes{0x41});
    advance(1);
    EXPECT_EQ(ping(), Bytes{0x40});
    // A refused command prints nothing; reading commands never print.
    single(handbuilt::frame(0x22, 0x38));
    single(handbuilt::frame(0x23, 0x72));
    EXPECT_EQ(ping(), Bytes{0x40});
    printer.state().pingStatus = 0x42;
    single(handbuilt::frame(0x24, 0x37));
    // The busy answer follows the stored ping status: 0x40 gives 0x41, and 0x42 gives 0x43.
    EXPECT_EQ(ping(), Bytes{0x43});
    // Three printed lines at 30 ms each make 90 ms in total.
    EXPECT_EQ(printer.printTime(), std::chrono::milliseconds(90));
    EXPECT_EQ(printer.printedLines(), 3);
}
