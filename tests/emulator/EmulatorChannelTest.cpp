/*
 * Tests EmulatorChannel, which carries written bytes to a PrinterEmulator and hands its answers
 * back through readByte and read, with one read time-out per message type. The fixture answers
 * command 0x31 with an ack and connects at construction. Each test then writes frames, drains the
 * answers, and checks time-outs, counters, connect failures and hang-ups.
 */
#include "emulator/EmulatorChannel.h"

#include <gtest/gtest.h>

#include "HandBuiltFrames.h"
#include "emulator/Fault.h"

using emulator::Answer;
using emulator::CommandRequest;
using emulator::EmulatorChannel;
using emulator::Fault;
using emulator::PrinterEmulator;
using emulator::PrinterState;
using handbuilt::Bytes;

namespace {

class EmulatorChannelTest : public ::testing::Test {
  protected:
    EmulatorChannelTest() {
        printer.on(0x31, [](const CommandRequest&, PrinterState&) { return Answer::ack(); });
        EXPECT_TRUE(channel.connect());
    }

    bool send(const Bytes& bytes) { return channel.write(bytes.data(), bytes.size()); }
    // Reads until the channel fails; the bytes read so far.
    Bytes drain() {
        // Relies on reads failing once nothing is pending, which the empty-line test shows happens
        // at once.
        Bytes bytes;
        unsigned char byte = 0;
        while (channel.readByte(&byte)) {
            bytes.push_back(byte);
        }
        return bytes;
    }

    // Declared before channel, which is built from it, so the printer exists when the channel's
    // initializer runs.
    PrinterEmulator printer;
    EmulatorChannel channel{printer,
                            {.pingMs = 100, .defaultMs = 500, .ackPlusMs = 2000, .binaryMs = 5000}};
};

}  // namespace

TEST_F(EmulatorChannelTest, EmptyLineTimesOutAtOnce) {
    unsigned char byte = 0;
    EXPECT_FALSE(channel.readByte(&byte));
    EXPECT_EQ(channel.getReadError(), "Eroare: Read Timeout!");
}

TEST_F(EmulatorChannelTest, AnswersComeBackByteByByteAndWritesAreRecorded) {
    const Bytes frame = handbuilt::frame(0x20, 0x31, "a;b");
    ASSERT_TRUE(send({0x09}));
    unsigned char byte = 0;
    ASSERT_TRUE(channel.readByte(&byte));
    // The ping 0x09 is answered with 0x40; the 0x31 frame then gets a 7-byte ack carrying its
    // sequence 0x20 and two 0x30 status bytes.
    EXPECT_EQ(byte, 0x40);
    ASSERT_TRUE(send(frame));
    unsigned char ack[7] = {};
    ASSERT_TRUE(channel.read(ack, sizeof ack));
    EXPECT_EQ(Bytes(ack, ack + 7), handbuilt::ack(0x20, 0x30, 0x30));
    EXPECT_FALSE(channel.readByte(&byte));
    // writes() keeps each write call as its own entry.
    EXPECT_EQ(channel.writes(), (std::vector<Bytes>{{0x09}, frame}));
}

TEST_F(EmulatorChannelTest, LateAnswerIsATimeOutOnlyBeyondTheCurrentTypesTimeOut) {
    struct Case {
        OptionMessageType type;
        int delayMs;
        bool arrives;
    };
    const Case cases[] = {
        {OptionMessageType::Short, 100, true},    {OptionMessageType::Short, 101, false},
        {OptionMessageType::Ack, 500, true},      {OptionMessageType::Data, 501, false},
        {OptionMessageType::AckPlus, 1999, true}, {OptionMessageType::Binary, 4000, true},
        {OptionMessageType::Binary, 5001, false}, {OptionMessageType::None, 501, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.delayMs);
        // Each case sets its type first; the answer arrives only when its delay is at most that
        // type's time-out, so 100 passes for Short and 101 does not, and None falls back to the
        // default 500.
        ASSERT_TRUE(channel.setResponseTimeout(c.type));
        // The flush clears anything a previous case left pending.
        ASSERT_TRUE(channel.flushBuffer());
        printer.inject(Fault::late(c.delayMs));
        ASSERT_TRUE(send(handbuilt::frame(0x21, 0x31)));
        unsigned char byte = 0;
        EXPECT_EQ(channel.readByte(&byte), c.arrives);
        if (!c.arrives) {
            EXPECT_EQ(channel.getReadError(), "Eroare: Read Timeout!");
            // It comes in after the time-out; the flush before the next command drops it.
            EXPECT_EQ(channel.pendingBytes(), 7u);
            ASSERT_TRUE(channel.flushBuffer());
            EXPECT_EQ(channel.pendingBytes(), 0u);
        }
    }
}

TEST_F(EmulatorChannelTest, CountsConnectsFlushesDisconnectsAndDropsInputOnClose) {
    ASSERT_TRUE(send({0x09}));
    channel.disconnect();
    EXPECT_FALSE(channel.isConnected());
    EXPECT_FALSE(send({0x09}));
    EXPECT_TRUE(channel.connect());
    // A reconnect resets the time-out type to Short and drops the ping answer still pending from
    // before the disconnect.
    EXPECT_EQ(channel.timeoutType(), OptionMessageType::Short);
    EXPECT_EQ(drain(), Bytes{});
    EXPECT_TRUE(channel.flushBuffer());
    EXPECT_EQ(channel.connects(), 2);
    EXPECT_EQ(channel.disconnects(), 1);
    EXPECT_EQ(channel.flushes(), 1);
    // The counts include the fixture's connect; the write refused while disconnected is not
    // recorded.
    EXPECT_EQ(channel.writes().size(), 1u);
}

TEST_F(EmulatorChannelTest, ConnectFailsWithTheGivenText) {
    channel.disconnect();
    channel.failConnect("Portul COM9 nu este accesibil!");
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(), "Portul COM9 nu este accesibil!");
    EXPECT_FALSE(channel.isAvailable());
    channel.allowConnect();
    EXPECT_TRUE(channel.connect());
    // A successful connect clears the text set by the failed one.
    EXPECT_TRUE(channel.getLastError().empty());
    EXPECT_TRUE(channel.isAvailable());
}

TEST_F(EmulatorChannelTest, HangUpFailsReadsWithAnIoErrorUntilReconnected) {
    printer.inject(Fault::hangUp());
    ASSERT_TRUE(send(handbuilt::frame(0x20, 0x31)));
    unsigned char byte = 0;
    EXPECT_FALSE(channel.readByte(&byte));
    EXPECT_TRUE(channel.isHungUp());
    EXPECT_EQ(channel.getReadError(), EmulatorChannel::kHangUpText);
    EXPECT_EQ(channel.getLastError(), EmulatorChannel::kHangUpText);
    // The printer is gone: what is written now never reaches it.
    ASSERT_TRUE(send({0x09}));
    EXPECT_EQ(printer.receivedMessages().size(), 1u);
    channel.disconnect();
    // Reconnecting clears the hang-up, so pings are answered again.
    ASSERT_TRUE(channel.connect());
    ASSERT_TRUE(send({0x09}));
    EXPECT_EQ(drain(), Bytes{0x40});
}

TEST_F(EmulatorChannelTest, AnswerAfterALateOneWaitsBehindIt) {
    printer.inject(Fault::late(300));
    ASSERT_TRUE(channel.setResponseTimeout(OptionMessageType::Ack));
    const Bytes two = handbuilt::join({handbuilt::frame(0x20, 0x31), handbuilt::frame(0x21, 0x31)});
    // The late first answer is still within Ack's 500 ms, and the second answer, though not
    // delayed itself, comes out after it.
    ASSERT_TRUE(send(two));
    EXPECT_EQ(drain(), handbuilt::join(
                           {handbuilt::ack(0x20, 0x30, 0x30), handbuilt::ack(0x21, 0x30, 0x30)}));
}
