/*
 * Tests BluetoothChannel against a FakeBluetoothStack that holds the scripted device and paired
 * lists, the service lookup outcome and failure switches, and hands out socket descriptors so the
 * test can read and write the peer end. Each test sets up the fake, calls channel.connect(), then
 * checks what the fake recorded (service lookups, connected address and channel, inquiry count)
 * and the channel's error texts. The wanted device name and the time-outs live in CFG globals, so
 * SetUp and TearDown reset them around every test. The last test runs a CommandEngine over a
 * BluetoothChannel to check a ping end to end and a reconnect after a dropped link.
 */
#include "device/BluetoothChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/FakeBluetoothStack.h"
#include "device/SystemErrorText.h"
#include "device/WideStringToUtf8.h"
#include "device/WireBytes.h"

namespace {

using Lookup = BluetoothStack::ServiceLookup;

constexpr unsigned long long kPrinter = 0x0011223344AAULL;
constexpr unsigned long long kOther = 0x0011223344BBULL;
// The not-found text is built as prefix, then the wanted name in UTF-8, then this suffix; the
// tests rebuild it the same way to compare with getLastError().
constexpr const char* kNotFoundPrefix = "Dispozitivul Bluetooth cu numele: ";
constexpr const char* kNotFoundSuffix = " nu a fost gasit!\r\n";
constexpr const char* kNoSpp =
    "Serviciul SPP nu este disponibil pentru dispozitivul Bluetooth selectat!\r\n";

void setDeviceName(const std::wstring& name) {
    // The strict less-than leaves room for the terminating null wide character in the fixed CFG
    // array before wcscpy; a failed assertion returns only from this helper, not from the test.
    ASSERT_LT(name.size(), std::size(CFG::BT_DEVICE_NAME));
    std::wcscpy(CFG::BT_DEVICE_NAME, name.c_str());
}

void sendAll(int fd, const std::string& bytes) {
    // MSG_NOSIGNAL turns a send to a closed peer into a failed call instead of a SIGPIPE that
    // would end the test run; a single send must take every byte.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
}

// Everything the test's end can take within a short wait.
std::string receiveAvailable(int fd) {
    // Only the first recv blocks, for at most 200 ms; once something arrived the rest use
    // MSG_DONTWAIT and stop at the first empty read, so queued bytes come back without a wait per
    // chunk. A time-out and a closed other end (recv returns 0) both give "", which the tests use
    // to see a closed link.
    timeval wait{0, 200 * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::string bytes;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, bytes.empty() ? 0 : MSG_DONTWAIT);
        if (n <= 0) {
            return bytes;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

int receiveTimeoutMs(int fd) {
    timeval value{};
    socklen_t size = sizeof value;
    getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, &size);
    // Converts SO_RCVTIMEO to milliseconds, e.g. {20, 0} gives 20000 and {0, 200000} gives 200.
    return static_cast<int>(value.tv_sec * 1000 + value.tv_usec / 1000);
}

class BluetoothChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CFG::resetToDefaults();
        // kOther comes first, so a match has to pass over a differently named device.
        stack.devices = {{kOther, "Imprimanta"}, {kPrinter, "FP-700 Kastra"}};
        setDeviceName(L"FP-700 Kastra");
    }
    void TearDown() override { CFG::resetToDefaults(); }

    // Member order matters: owned is built first, stack binds to the fake, and only then does
    // channel take ownership by move; with channel declared earlier it would take an empty pointer
    // and stack would bind through it.
    std::unique_ptr<FakeBluetoothStack> owned = std::make_unique<FakeBluetoothStack>();
    FakeBluetoothStack& stack = *owned;
    BluetoothChannel channel{std::move(owned)};
};

TEST_F(BluetoothChannelTest, FindsTheDeviceByItsExactName) {
    struct Row {
        const wchar_t* wanted;
        bool found;
    };
    // Rows cover a device with no name, an empty name, a trailing blank, and the exact name twice,
    // first at kPrinter and later at 0x03.
    stack.devices = {{0x01, std::nullopt},  // a device that did not tell its name
                     {0x02, ""},
                     {kOther, "FP-700 Kastra "},
                     {kPrinter, "FP-700 Kastra"},
                     {0x03, "FP-700 Kastra"}};
    // Matching is exact and case-sensitive: other case, a prefix and an empty wanted name all
    // fail.
    for (const Row& row : {Row{L"FP-700 Kastra", true}, Row{L"fp-700 kastra", false},
                           Row{L"FP-700", false}, Row{L"", false}}) {
        setDeviceName(row.wanted);
        const bool connected = channel.connect();
        EXPECT_EQ(connected, row.found) << channel.getLastError();
        if (row.found) {
            // The first device of the inquiry with that name wins.
            EXPECT_EQ(stack.serviceLookups.back(), kPrinter);
            EXPECT_EQ(stack.connectedAddress, kPrinter);
            EXPECT_EQ(stack.connectedChannel, 3U);
            EXPECT_EQ(channel.getLastError(), "");
        } else {
            EXPECT_EQ(channel.getLastError(),
                      kNotFoundPrefix + WideStringToUtf8(row.wanted) + kNotFoundSuffix);
        }
    }
}

TEST_F(BluetoothChannelTest, MatchesANameWithDiacriticsInUtf8) {
    stack.devices.push_back({0x77, "Casă de marcat Ţară"});
    setDeviceName(L"Casă de marcat Ţară");
    EXPECT_TRUE(channel.connect()) << channel.getLastError();
    EXPECT_EQ(stack.connectedAddress, 0x77U);

    setDeviceName(L"Casa de marcat Ţară");
    EXPECT_FALSE(channel.connect());
    // The a is written as \x61 because a hex escape takes every following hex digit, so "\xA2a"
    // would be read as a single escape.
    EXPECT_EQ(channel.getLastError(),
              "Dispozitivul Bluetooth cu numele: Casa de marcat \xC5\xA2\x61r\xC4\x83 nu a fost "
              "gasit!\r\n");
}

TEST_F(BluetoothChannelTest, AFailedInquiryFindsNoDevice) {
    stack.inquiryFails = true;
    // A failed inquiry is reported as a not-found device, and no service lookup follows.
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(),
              std::string(kNotFoundPrefix) + "FP-700 Kastra" + kNotFoundSuffix);
    EXPECT_TRUE(stack.serviceLookups.empty());
}

TEST_F(BluetoothChannelTest, APairedDeviceIsFoundWithoutAnInquiry) {
    constexpr unsigned long long kPairedTwin = 0x0011223344CCULL;
    struct Row {
        std::vector<FakeBluetoothStack::Device> paired;
        bool pairedFail;
        unsigned long long connected;  // 0: not found
        int inquiries;
    };
    const Row rows[] = {
        // Paired wins over a device of the same name that the inquiry would find.
        {{{kOther, "Imprimanta"}, {kPairedTwin, "FP-700 Kastra"}}, false, kPairedTwin, 0},
        // No paired device has the exact name: the inquiry follows.
        {{{kPairedTwin, "FP-700 Kastra 2"}, {kOther, "FP-700"}, {0x04, std::nullopt}},
         false,
         kPrinter,
         1},
        {{}, false, kPrinter, 1},
        // The paired devices could not be read (no system bus, no BlueZ).
        {{{kPairedTwin, "FP-700 Kastra"}}, true, kPrinter, 1},
    };
    for (const Row& row : rows) {
        stack.paired = row.paired;
        stack.pairedFail = row.pairedFail;
        // The counter is reset per row; the SetUp device list still holds kPrinter, so each
        // inquiry fallback connects to it.
        stack.inquiries = 0;
        EXPECT_TRUE(channel.connect()) << channel.getLastError();
        EXPECT_EQ(stack.connectedAddress, row.connected);
        EXPECT_EQ(stack.inquiries, row.inquiries);
    }

    // Found neither way.
    stack.paired = {{kPairedTwin, "FP-700 Kastra 2"}};
    stack.inquiries = 0;
    setDeviceName(L"FP-700 Kastra 3");
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(),
              std::string(kNotFoundPrefix) + "FP-700 Kastra 3" + kNotFoundSuffix);
    EXPECT_EQ(stack.inquiries, 1);
}

TEST_F(BluetoothChannelTest, ConnectWaitsOnItsOwnTimeOutAndLeavesTheSocketBlocking) {
    stack.connectPending = true;
    const int peer = stack.preparePeer();
    {
        // A connect that ends while the channel waits.
        std::jthread printer([&] { EXPECT_TRUE(stack.finishPendingConnect(peer)); });
        // connectPending keeps the fake's connect from finishing at once; the thread finishes it
        // from the peer side while connect() waits, and the jthread joins at the end of the block.
        ASSERT_TRUE(channel.connect()) << channel.getLastError();
    }
    EXPECT_TRUE(stack.connectedNonBlocking);
    EXPECT_EQ(fcntl(stack.channelEnd(), F_GETFL) & O_NONBLOCK, 0);
    EXPECT_EQ(receiveTimeoutMs(stack.channelEnd()), CFG::BLUETOOTH_READ_TIMEOUT_PING);
    const wire::Bytes ping{0x09};
    ASSERT_TRUE(channel.write(ping.data(), ping.size()));
    EXPECT_EQ(receiveAvailable(peer), "\x09");

    // A connect that does not end within the time-out (shortened here).
    CFG::BLUETOOTH_CONNECT_TIMEOUT = 50;
    // connectPending is still set and nothing finishes this connect, so the wait runs out and the
    // error carries the ETIMEDOUT text.
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(),
              "Conectarea cu dispozitivul Bluetooth selectat nu a reusit!\r\n" +
                  systemErrorText(ETIMEDOUT));
    unsigned char byte = 0x09;
    EXPECT_FALSE(channel.write(&byte, 1)) << "the socket of the failed attempt is closed";
}

TEST_F(BluetoothChannelTest, ADeviceWithoutTheSerialPortServiceIsRefused) {
    for (Lookup lookup : {Lookup::NotFound, Lookup::Failed}) {
        stack.service = lookup;
        // Both lookup outcomes give the same text, and the refusal comes before any socket is
        // opened.
        EXPECT_FALSE(channel.connect());
        EXPECT_EQ(channel.getLastError(), kNoSpp);
        EXPECT_EQ(stack.peer(), -1) << "no socket is opened";
    }
}

TEST_F(BluetoothChannelTest, SocketFailuresCarryTheSystemText) {
    stack.openErrno = EMFILE;
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(), systemErrorText(EMFILE));

    // openErrno must be cleared, or this connect would fail at the open again and never reach the
    // connect step.
    stack.openErrno = 0;
    stack.connectErrno = EHOSTDOWN;
    EXPECT_FALSE(channel.connect());
    EXPECT_EQ(channel.getLastError(),
              "Conectarea cu dispozitivul Bluetooth selectat nu a reusit!\r\n" +
                  systemErrorText(EHOSTDOWN));
    // The socket of the failed attempt is closed again.
    EXPECT_EQ(receiveAvailable(stack.peer()), "");
    unsigned char byte = 0x09;
    EXPECT_FALSE(channel.write(&byte, 1));
}

TEST_F(BluetoothChannelTest, CarriesBytesBothWays) {
    ASSERT_TRUE(channel.connect()) << channel.getLastError();
    const wire::Bytes frame{0x02, 0x25, 0x20, 0x30, 0x00, 0xFF, 0x0A};
    // Bytes such as 0x00, 0xFF and 0x0A pass unchanged in both directions; readByte and read then
    // take from the same stream in order.
    ASSERT_TRUE(channel.write(frame.data(), frame.size()));
    EXPECT_EQ(receiveAvailable(stack.peer()), std::string(frame.begin(), frame.end()));

    sendAll(stack.peer(), std::string("\x06\x00XYZ", 5));
    unsigned char byte = 0;
    ASSERT_TRUE(channel.readByte(&byte));
    EXPECT_EQ(byte, 0x06);
    unsigned char rest[4] = {};
    ASSERT_TRUE(channel.read(rest, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(rest), 4), std::string("\x00XYZ", 4));
}

TEST_F(BluetoothChannelTest, ReceiveTimeOutFollowsTheMessageType) {
    ASSERT_TRUE(channel.connect());
    EXPECT_EQ(receiveTimeoutMs(stack.channelEnd()), CFG::BLUETOOTH_READ_TIMEOUT_PING);
    struct Row {
        OptionMessageType type;
        int ms;
    };
    for (const Row& row : {Row{OptionMessageType::Binary, CFG::BLUETOOTH_READ_TIMEOUT_BINARY},
                           Row{OptionMessageType::AckPlus, CFG::BLUETOOTH_READ_TIMEOUT_ACKPLUS},
                           Row{OptionMessageType::Short, CFG::BLUETOOTH_READ_TIMEOUT_PING},
                           Row{OptionMessageType::Ack, CFG::BLUETOOTH_READ_TIMEOUT_DEFAULT},
                           Row{OptionMessageType::Data, CFG::BLUETOOTH_READ_TIMEOUT_DEFAULT}}) {
        // Short maps to the ping time-out, Ack and Data both to the default one; connect() alone
        // already leaves the ping time-out set.
        ASSERT_TRUE(channel.setResponseTimeout(row.type));
        EXPECT_EQ(receiveTimeoutMs(stack.channelEnd()), row.ms) << static_cast<char>(row.type);
    }
    EXPECT_EQ(CFG::BLUETOOTH_READ_TIMEOUT_BINARY, 20000);
}

TEST_F(BluetoothChannelTest, AReadThatRunsOutOfTimeFailsWithTheSystemText) {
    ASSERT_TRUE(channel.connect());
    // A short time-out in place of the configured seconds keeps the test fast.
    timeval shortWait{0, 30 * 1000};
    // Overrides the time-out connect() set; only one of the two wanted bytes arrives, so recv
    // times out and the error text is that of EAGAIN.
    ASSERT_EQ(setsockopt(stack.channelEnd(), SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait),
              0);
    sendAll(stack.peer(), "A");
    unsigned char answer[2] = {};
    EXPECT_FALSE(channel.read(answer, 2));
    EXPECT_EQ(channel.getReadError(), systemErrorText(EAGAIN));

    // A peer that closes ends the read at once, with no system error.
    ::shutdown(stack.peer(), SHUT_WR);
    // SHUT_WR gives the channel end of file: recv returns 0 with no errno, so the generic text is
    // used.
    unsigned char byte = 0;
    EXPECT_FALSE(channel.readByte(&byte));
    EXPECT_EQ(channel.getReadError(), "Eroare necunoscuta in modulul de Bluetooth!");
}

TEST_F(BluetoothChannelTest, FlushDiscardsWhatIsWaiting) {
    ASSERT_TRUE(channel.connect());
    // With nothing waiting the flush still succeeds rather than blocking or failing.
    EXPECT_TRUE(channel.flushBuffer()) << "nothing waiting";
    sendAll(stack.peer(), "abc");
    EXPECT_TRUE(channel.flushBuffer());
    sendAll(stack.peer(), "Z");
    unsigned char byte = 0;
    ASSERT_TRUE(channel.readByte(&byte));
    EXPECT_EQ(byte, 'Z');
}

TEST_F(BluetoothChannelTest, IsAvailableWhileThePeerLives) {
    EXPECT_FALSE(channel.isAvailable()) << "not connected";
    ASSERT_TRUE(channel.connect());
    EXPECT_TRUE(channel.isAvailable());

    // Unread input is looked at, not taken.
    sendAll(stack.peer(), "Q");
    // isAvailable only peeks, so the Q is still there for readByte.
    EXPECT_TRUE(channel.isAvailable());
    unsigned char byte = 0;
    ASSERT_TRUE(channel.readByte(&byte));
    EXPECT_EQ(byte, 'Q');

    stack.closePeer();
    EXPECT_FALSE(channel.isAvailable());
    // A closed peer makes the channel unavailable without setting an error text.
    EXPECT_EQ(channel.getLastError(), "");
}

TEST_F(BluetoothChannelTest, APeerThatStoppedReadingIsNotAvailable) {
    ASSERT_TRUE(channel.connect());
    ::shutdown(stack.peer(), SHUT_RD);
    EXPECT_FALSE(channel.isAvailable());
    unsigned char byte = 0x09;
    // The peer stopped reading, so the write fails; the channel must not raise SIGPIPE.
    EXPECT_FALSE(channel.write(&byte, 1)) << "no SIGPIPE, just a failed write";
}

TEST_F(BluetoothChannelTest, DisconnectClosesAndConnectSearchesAgain) {
    ASSERT_TRUE(channel.connect());
    const int firstPeer = stack.peer();
    channel.disconnect();
    EXPECT_EQ(receiveAvailable(firstPeer), "") << "the printer sees the link closed";
    unsigned char byte = 0;
    // After disconnect every call fails without setting the last error, and a second disconnect is
    // harmless.
    EXPECT_FALSE(channel.isAvailable());
    EXPECT_FALSE(channel.write(&byte, 1));
    EXPECT_FALSE(channel.read(&byte, 1));
    EXPECT_FALSE(channel.flushBuffer());
    EXPECT_FALSE(channel.setResponseTimeout(OptionMessageType::Ack));
    EXPECT_EQ(channel.getLastError(), "");
    channel.disconnect();

    ASSERT_TRUE(channel.connect());
    // Each connect runs its own inquiry: one at the first connect, two after the reconnect, three
    // after a connect over an open link.
    EXPECT_EQ(stack.inquiries, 2);
    // A connect over an open link closes the old socket first.
    const int secondPeer = stack.peer();
    ASSERT_TRUE(channel.connect());
    EXPECT_EQ(stack.inquiries, 3);
    EXPECT_EQ(receiveAvailable(secondPeer), "");
    EXPECT_TRUE(channel.isAvailable());
}

// The printer's side of one ping: takes the ping byte and answers with status.
std::jthread answerPing(int peer, unsigned char status) {
    // Waits up to 5 s so a missing ping cannot hang the test, and answers only the 0x09 ping byte;
    // the returned jthread joins when it goes out of scope.
    return std::jthread([peer, status] {
        timeval wait{5, 0};
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        unsigned char byte = 0;
        if (::recv(peer, &byte, 1, 0) == 1 && byte == 0x09) {
            ::send(peer, &status, 1, MSG_NOSIGNAL);
        }
    });
}

TEST(BluetoothEngineTest, PingsOverTheChannelAndReconnectsAfterALostLink) {
    CFG::resetToDefaults();
    setDeviceName(L"FP-700 Kastra");
    auto owned = std::make_unique<FakeBluetoothStack>();
    FakeBluetoothStack& stack = *owned;
    stack.devices = {{kPrinter, "FP-700 Kastra"}};
    CommandEngine engine{DeviceCommunicator(std::make_unique<BluetoothChannel>(std::move(owned)))};
    AnswerParts parts;
    auto ping = [&] {
        const wchar_t* command =
            L"\x09"
            L"1Ping";
        return engine.sendCommandToDevice(command, parts);
    };

    {
        // The peer end is prepared before the ping so the thread can wait on it while the engine
        // connects.
        std::jthread printer = answerPing(stack.preparePeer(), 0x40);
        ASSERT_EQ(ping(), 0) << engine.getExceptionString();
    }
    ASSERT_EQ(parts.size(), 1U);
    EXPECT_EQ(parts[0], wire::Bytes{0x40});
    EXPECT_TRUE(engine.isDeviceAvailable());

    // The printer drops the link: the ping fails, the link is found dead, and
    // after a disconnect the next ping searches and connects again.
    stack.closePeer();
    // The ping fails on the dead link, but the engine stays connected until disconnectDevice, and
    // only then does the next ping run a second inquiry.
    EXPECT_NE(ping(), 0);
    EXPECT_FALSE(engine.isDeviceAvailable());
    engine.disconnectDevice();
    {
        std::jthread printer = answerPing(stack.preparePeer(), 0x41);
        ASSERT_EQ(ping(), 0) << engine.getExceptionString();
    }
    EXPECT_EQ(parts[0], wire::Bytes{0x41});
    EXPECT_EQ(stack.inquiries, 2);
    CFG::resetToDefaults();
}

}  // namespace
