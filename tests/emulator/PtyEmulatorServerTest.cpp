/*
 * Runs a PtyEmulatorServer over a PrinterEmulator and reaches it through the pseudo-terminal path
 * it exposes, using a Client that opens that path as a raw serial port. The fixture's printer
 * echoes command 0x31's text as one field; other commands have no handler and get the
 * unknown-command ack 0x30 0x31. The tests check split writes, client after client, late answers,
 * hang-ups and half frames over a real line, and that a paced server spends each byte's wire time
 * in both directions.
 */
#include "emulator/PtyEmulatorServer.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "HandBuiltFrames.h"
#include "emulator/Fault.h"

using emulator::Answer;
using emulator::CommandRequest;
using emulator::Fault;
using emulator::PrinterEmulator;
using emulator::PrinterState;
using emulator::PtyEmulatorServer;
using handbuilt::Bytes;

namespace {

// The library's side of the cable, opened the way a serial port is.
class Client {
  public:
    // O_NOCTTY keeps the pty from becoming this process's controlling terminal; raw mode stops the
    // line discipline from translating or echoing bytes.
    explicit Client(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        if (fd_ >= 0) {
            termios settings{};
            ::tcgetattr(fd_, &settings);
            ::cfmakeraw(&settings);
            ::tcsetattr(fd_, TCSANOW, &settings);
        }
    }
    ~Client() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    bool send(const Bytes& bytes) {
        return ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    // Up to count bytes; stops early when the line stays quiet for 5 s or fails.
    Bytes receive(std::size_t count) {
        Bytes bytes;
        lineFailed_ = false;
        while (bytes.size() < count) {
            pollfd entry{fd_, POLLIN, 0};
            // A 5 s quiet spell or a poll error ends the call without marking the line failed.
            if (::poll(&entry, 1, 5000) <= 0) {
                break;
            }
            unsigned char buffer[256];
            // Reading no more than the bytes still wanted leaves later bytes in the pty for the
            // next call.
            const ssize_t n = ::read(fd_, buffer, std::min(sizeof buffer, count - bytes.size()));
            // A read of zero or less after poll reported activity counts as a failed line, which
            // the hang-up test checks.
            if (n <= 0) {
                lineFailed_ = true;
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    bool lineFailed() const { return lineFailed_; }

  private:
    int fd_;
    bool lineFailed_ = false;
};

class PtyEmulatorServerTest : public ::testing::Test {
  protected:
    // The handler is registered before start(), so the serving side never sees the printer without
    // it.
    PtyEmulatorServerTest() {
        printer.on(0x31, [](const CommandRequest& request, PrinterState&) {
            return Answer::fields({request.text()});
        });
        server.start();
    }

    // Declared before server, so the server is built on a live printer and destroyed before it.
    PrinterEmulator printer;
    PtyEmulatorServer server{printer, std::chrono::milliseconds(20)};
};

}  // namespace

TEST_F(PtyEmulatorServerTest, AnswersPingAndFramedCommandOverARealPty) {
    Client client(server.path());
    ASSERT_TRUE(client.isOpen());
    ASSERT_TRUE(client.send({0x09}));
    EXPECT_EQ(client.receive(1), Bytes{0x40});
    const Bytes data = handbuilt::frame(0x20, 0x31, "x\n");
    const Bytes expected = handbuilt::frame(0x20, 0x31, "x\n;");
    // Sent in two pieces, as a slow line would deliver it.
    ASSERT_TRUE(client.send(Bytes(data.begin(), data.begin() + 5)));
    ASSERT_TRUE(client.send(Bytes(data.begin() + 5, data.end())));
    EXPECT_EQ(client.receive(expected.size()), expected);
}

TEST_F(PtyEmulatorServerTest, ServesClientAfterClient) {
    // Each round opens and closes the same path with a new Client and a new sequence, so each ack
    // is told apart.
    for (unsigned char nbl = 0x20; nbl < 0x23; ++nbl) {
        Client client(server.path());
        ASSERT_TRUE(client.isOpen());
        // 0x32 has no handler, so the 7-byte answer is the unknown-command ack.
        ASSERT_TRUE(client.send(handbuilt::frame(nbl, 0x32)));
        EXPECT_EQ(client.receive(7), handbuilt::ack(nbl, 0x30, 0x31));
    }
}

TEST_F(PtyEmulatorServerTest, LateAnswerStillArrivesInOrder) {
    // The delayed ack must still come before the ping's 0x40 sent in the same write: 7 + 1 = 8
    // bytes.
    printer.inject(Fault::late(50));
    Client client(server.path());
    ASSERT_TRUE(client.send(handbuilt::join({handbuilt::frame(0x20, 0x32), {0x09}})));
    EXPECT_EQ(client.receive(8), handbuilt::join({handbuilt::ack(0x20, 0x30, 0x31), {0x40}}));
}

TEST_F(PtyEmulatorServerTest, HangUpClosesTheLine) {
    // The ping itself triggers the hang-up, so no status byte comes back and the read ends as a
    // failed line.
    printer.inject(Fault::hangUp().onCommand(0x09));
    Client client(server.path());
    ASSERT_TRUE(client.send({0x09}));
    EXPECT_TRUE(client.receive(1).empty());
    EXPECT_TRUE(client.lineFailed());
    // Waits up to 500 × 10 ms = 5 s for the server to stop serving.
    for (int i = 0; i < 500 && server.isServing(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(server.isServing());
    EXPECT_TRUE(server.isHungUp());
    server.stop();
}

TEST_F(PtyEmulatorServerTest, FrameThatStopsHalfWayIsDropped) {
    Client client(server.path());
    // A frame start whose LEN promises more than the three bytes sent.
    ASSERT_TRUE(client.send({0x02, 0x30, 0x20}));
    // First wait for the printer to be inside the frame, then for it to give the frame up; each
    // wait is capped at 500 × 2 ms = 1 s.
    for (int i = 0; i < 500 && !printer.midFrame(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (int i = 0; i < 500 && printer.midFrame(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(printer.midFrame());
    // Without the drop this ping would be taken as the frame's fourth byte.
    ASSERT_TRUE(client.send({0x09}));
    EXPECT_EQ(client.receive(1), Bytes{0x40});
}

TEST(PacedPtyEmulatorServerTest, BytesTakeTheirWireTimeBothWays) {
    PrinterEmulator printer;
    PtyEmulatorServer server(printer);
    // 1200 baud: 8.3 ms a byte, long enough to see on a loaded machine.
    server.setBaud(1200);
    server.start();
    Client client(server.path());
    const Bytes command = handbuilt::frame(0x20, 0x32);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.send(command));
    // The first answer byte waits for the whole command and its own wire time.
    EXPECT_EQ(client.receive(1), Bytes{0x06});
    const auto firstByte = std::chrono::steady_clock::now() - start;
    const Bytes ack = handbuilt::ack(0x20, 0x30, 0x31);
    EXPECT_EQ(client.receive(6), Bytes(ack.begin() + 1, ack.end()));
    const auto whole = std::chrono::steady_clock::now() - start;
    // One bit takes 1/1200 s and a byte 10 bit times (start, eight data, stop), about 8333 µs.
    const auto byteTime = std::chrono::microseconds(8333);
    // The 7-byte command plus the first answer byte: at least 8 × 8333 µs, about 66.7 ms; the
    // whole 7 + 7 bytes at least about 116.7 ms.
    EXPECT_GE(firstByte, byteTime * static_cast<int>(command.size() + 1));
    EXPECT_GE(whole, byteTime * static_cast<int>(command.size() + 7));
    EXPECT_EQ(server.bytesReceived(), command.size());
    // The server counts a byte once its write returns, which may be after the
    // client has read it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Polls for up to 5 s until the write count reaches the ack's 7 bytes.
    while (server.bytesSent() < 7u && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(server.bytesSent(), 7u);
}
