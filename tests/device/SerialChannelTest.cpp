/*
 * Tests SerialChannel and Tserial on a real pseudo-terminal. The fixture points CFG::SERIAL_PORT
 * at the pty slave, each test sets the CFG values it needs before constructing the channel, and
 * the test plays the printer on the master. The tests cover line settings, speed handling, byte
 * transfer, per-type read time-outs, flushing, hang-ups, port locking and the error text built for
 * each failure. They also cover the static helpers devicePath and getSerialConnectErrorString.
 */
#include "device/SerialChannel.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "device/CFG.h"
#include "device/PseudoTerminal.h"

namespace {

void setPort(const std::string& name) {
    // The name plus its terminating NUL must fit the fixed CFG buffer, so the name's size must
    // stay below the buffer's.
    ASSERT_LT(name.size(), sizeof CFG::SERIAL_PORT);
    std::strcpy(CFG::SERIAL_PORT, name.c_str());
}

class SerialChannelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // CFG is global state: resetting it before and after each test keeps one test's values
        // from reaching the next.
        CFG::resetToDefaults();
        setPort(pty.path());
    }
    void TearDown() override { CFG::resetToDefaults(); }

    PseudoTerminal pty;
};

TEST_F(SerialChannelTest, OpensRawEightBitsNoParityAtTheConfiguredSpeed) {
    CFG::SERIAL_PORT_SPEED = 9600;
    SerialChannel channel;
    ASSERT_TRUE(channel.connect()) << channel.getLastError();

    // The line settings are read back through the pty master after connect has set them.
    const termios settings = pty.settings();
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(settings.c_cflag & (CLOCAL | CREAD), 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(cfgetospeed(&settings), static_cast<speed_t>(B9600));
    EXPECT_EQ(channel.getLastError(), "");
}

TEST_F(SerialChannelTest, AcceptsSpeedsOutsideTheStandardTable) {
    // Skipped when this environment variable is set; 14400 has no entry in the standard speed
    // table.
    if (std::getenv("KASTRA_UNDER_QEMU_USER") != nullptr) {
        GTEST_SKIP() << "qemu-user does not pass termios2 requests to the kernel";
    }
    CFG::SERIAL_PORT_SPEED = 14400;
    SerialChannel channel;
    EXPECT_TRUE(channel.connect()) << channel.getLastError();
}

TEST_F(SerialChannelTest, RefusesASpeedOfZeroAsALineStateFailure) {
    CFG::SERIAL_PORT_SPEED = 0;
    SerialChannel channel;
    EXPECT_FALSE(channel.connect());
    EXPECT_NE(channel.getLastError().find("Cod eroare interna: 4"), std::string::npos)
        << channel.getLastError();
}

TEST_F(SerialChannelTest, MovesBytesBothWays) {
    SerialChannel channel;
    ASSERT_TRUE(channel.connect());
    // 0x0A, 0x00 and 0xFF must pass both ways unchanged, which holds only if neither end
    // translates line endings or control bytes.
    const unsigned char frame[] = {0x02, 0x0A, 0x00, 0xFF, 0x09};
    ASSERT_TRUE(channel.write(frame, sizeof frame));
    EXPECT_EQ(pty.receive(), std::vector<unsigned char>(frame, frame + sizeof frame));

    pty.send({0x40, 0x0A, 0x00});
    unsigned char byte = 0;
    ASSERT_TRUE(channel.readByte(&byte));
    EXPECT_EQ(byte, 0x40);
    unsigned char rest[2] = {};
    ASSERT_TRUE(channel.read(rest, 2));
    EXPECT_EQ(rest[0], 0x0A);
    EXPECT_EQ(rest[1], 0x00);
}

TEST_F(SerialChannelTest, EachMessageTypeWaitsItsOwnTimeoutPerByte) {
    // Copied when the channel is made: later changes must not reach it.
    CFG::SERIAL_READ_TIMEOUT_PING = 30;
    CFG::SERIAL_READ_TIMEOUT_DEFAULT = 300;
    CFG::SERIAL_READ_TIMEOUT_ACKPLUS = 600;
    CFG::SERIAL_READ_TIMEOUT_BINARY = 900;
    // The channel is built after the first set of values and before the second, so the rows expect
    // 30 and 300, not 5000.
    SerialChannel channel;
    CFG::SERIAL_READ_TIMEOUT_PING = 5000;
    CFG::SERIAL_READ_TIMEOUT_DEFAULT = 5000;
    ASSERT_TRUE(channel.connect());

    struct Row {
        OptionMessageType type;
        int expectedMs;
    };
    // Short waits the ping time-out and Ack and Data the default one; a value that is none of the
    // listed types also falls back to the default.
    const Row rows[] = {
        {OptionMessageType::Short, 30},   {OptionMessageType::Ack, 300},
        {OptionMessageType::Data, 300},   {OptionMessageType::AckPlus, 600},
        {OptionMessageType::Binary, 900}, {static_cast<OptionMessageType>(L'7'), 300},
    };
    for (const Row& row : rows) {
        ASSERT_TRUE(channel.setResponseTimeout(row.type));
        unsigned char byte = 0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(channel.readByte(&byte));
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count();
        const char type = static_cast<char>(row.type);
        EXPECT_GE(waited, row.expectedMs) << type;
        // Tells the time-outs apart: every next larger one is at least 300 ms away.
        EXPECT_LT(waited, row.expectedMs + 290) << type;
        EXPECT_EQ(channel.getReadError(), "Eroare: Read Timeout!");
    }
}

TEST_F(SerialChannelTest, TheTimeoutRestartsWithEveryByte) {
    CFG::SERIAL_READ_TIMEOUT_DEFAULT = 400;
    SerialChannel channel;
    ASSERT_TRUE(channel.connect());
    ASSERT_TRUE(channel.setResponseTimeout(OptionMessageType::Ack));
    // The thread sends one byte every 250 ms on the master while read blocks on the slave; join
    // comes before the bytes are checked, so the thread is done with pty.
    std::thread printer([this] {
        for (unsigned char b = 1; b <= 3; ++b) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            pty.send({b});
        }
    });
    unsigned char bytes[3] = {};
    EXPECT_TRUE(channel.read(bytes, 3));  // 750 ms in all, never 400 between two bytes
    printer.join();
    EXPECT_EQ(bytes[2], 3);
}

TEST_F(SerialChannelTest, FlushDiscardsPendingInput) {
    CFG::SERIAL_READ_TIMEOUT_PING = 50;
    SerialChannel channel;
    ASSERT_TRUE(channel.connect());
    pty.send({0x41, 0x41, 0x41});
    // The pause lets the three bytes reach the slave's input queue, so the flush has something to
    // discard.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(channel.flushBuffer());
    unsigned char byte = 0;
    EXPECT_FALSE(channel.readByte(&byte));
}

TEST_F(SerialChannelTest, AHangUpIsAReadErrorNotATimeout) {
    SerialChannel channel;
    ASSERT_TRUE(channel.connect());
    // With the master closed, reading the slave fails with errno 5; the read error must carry that
    // errno and its system text instead of the time-out text.
    pty.closeMaster();
    unsigned char byte = 0;
    EXPECT_FALSE(channel.readByte(&byte));
    EXPECT_EQ(channel.getReadError(), "Eroare sistem: Cod eroare: 5: Input/output error\r\n");
}

TEST_F(SerialChannelTest, APortHeldByAnotherProgramIsRefused) {
    const int other = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    // Another descriptor takes an exclusive non-blocking flock, so connect must be refused with
    // internal code 8 and the advice for a port held elsewhere.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);

    SerialChannel channel;
    EXPECT_FALSE(channel.connect());
    const std::string text = channel.getLastError();
    EXPECT_NE(text.find("Cod eroare interna: 8"), std::string::npos) << text;
    EXPECT_NE(
        text.find("Portul " + pty.path() + " nu este accesibil! Este deschis de alta aplicatie!"),
        std::string::npos)
        << text;
    ::close(other);
    // Once the other descriptor is closed, the same channel object can connect, so a refused
    // connect leaves it reusable.
    EXPECT_TRUE(channel.connect()) << channel.getLastError();
}

TEST_F(SerialChannelTest, AMissingPortGetsTheCableAdvice) {
    setPort("ttyKASTRA404");
    CFG::SERIAL_PORT_SPEED = 9600;
    SerialChannel channel;
    EXPECT_FALSE(channel.connect());
    // The text is built in order: a header with port and speed, the internal code, the errno with
    // its system text, then the advice that ENOENT selects.
    EXPECT_EQ(channel.getLastError(),
              "Conectarea cu portul serial a esuat! Port: ttyKASTRA404 , Viteza: 9600. "
              "\r\nCod eroare interna: 8"
              "\r\nEroare sistem: Cod eroare: 2: No such file or directory\r\n"
              "Portul ttyKASTRA404 nu este accesibil! "
              "Verificati daca casa de marcat este pornita si cablul conectat!");
    EXPECT_FALSE(channel.isAvailable());
    // isAvailable replaces the last error with just the advice line.
    EXPECT_EQ(channel.getLastError(),
              "Portul ttyKASTRA404 nu este accesibil! "
              "Verificati daca casa de marcat este pornita si cablul conectat!");
}

TEST_F(SerialChannelTest, ADeviceThatIsNoTerminalIsRefused) {
    setPort("/dev/null");
    SerialChannel channel;
    EXPECT_FALSE(channel.connect());
    // /dev/null opens but is not a terminal; errno 25 has no advice of its own, so the text ends
    // with the bare error number.
    EXPECT_NE(
        channel.getLastError().find("Portul /dev/null nu este accesibil! Cod eroare sistem: 25"),
        std::string::npos)
        << channel.getLastError();
}

TEST_F(SerialChannelTest, AnOverlongPathIsRefusedNotCut) {
    Tserial serial;
    // Appending kMaxPathLength slashes to a path that opens makes a name over the limit, which
    // connect must refuse with kOpenFailed while leaving the port closed.
    const std::string longPath = pty.path() + std::string(Tserial::kMaxPathLength, '/');
    EXPECT_EQ(serial.connect(longPath.c_str(), 115200, spNONE), Tserial::kOpenFailed);
    EXPECT_FALSE(serial.isOpen());
    // An empty name is reported as kNoPortName, a separate code from a failed open.
    EXPECT_EQ(serial.connect("", 115200, spNONE), Tserial::kNoPortName);
}

TEST_F(SerialChannelTest, IsAvailableProbesAndLeavesThePortClosed) {
    SerialChannel channel;
    ASSERT_TRUE(channel.connect());
    // Held by ourselves: the probe cannot take it either.
    EXPECT_FALSE(channel.isAvailable());
    EXPECT_NE(channel.getLastError().find("Este deschis de alta aplicatie!"), std::string::npos);

    channel.disconnect();
    // After disconnect the probe succeeds, and the flock that follows shows the probe released the
    // port.
    EXPECT_TRUE(channel.isAvailable());
    const int other = ::open(pty.path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(other, 0);
    EXPECT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0) << "the probe left the port taken";
    ::close(other);
}

TEST_F(SerialChannelTest, AShortWriteIsAFailure) {
    CFG::SERIAL_WRITE_TIMEOUT_DEFAULT = 50;
    SerialChannel channel;
    ASSERT_TRUE(channel.connect());
    // Nobody reads the master: the line fills up and only part of this goes out.
    const std::vector<unsigned char> flood(4 * 1024 * 1024, 0x55);
    EXPECT_FALSE(channel.write(flood.data(), flood.size()));
    // rfind at position 0 tests for a prefix; the system text after errno 110 is not compared.
    EXPECT_EQ(channel.getLastError().rfind(
                  "Nu s-a putut scrie pe portul serial!\r\nEroare sistem: Cod eroare: 110: ", 0),
              0u)
        << channel.getLastError();
}

TEST_F(SerialChannelTest, OperationsOnAClosedPortThrowOrFail) {
    SerialChannel channel;
    const unsigned char byte = 0;
    // Without a connect, flush, write and readByte throw runtime_error, while setResponseTimeout
    // reports failure through its result and the last error.
    EXPECT_THROW(channel.flushBuffer(), std::runtime_error);
    EXPECT_THROW(channel.write(&byte, 1), std::runtime_error);
    unsigned char in = 0;
    EXPECT_THROW(channel.readByte(&in), std::runtime_error);
    EXPECT_FALSE(channel.setResponseTimeout(OptionMessageType::Ack));
    EXPECT_EQ(channel.getLastError().rfind(
                  "Functia SerialChannel::setTimeout a esuat!\r\nEroare sistem: ", 0),
              0u);
    channel.clearErrors();
    EXPECT_EQ(channel.getLastError(), "");
}

TEST(SerialChannelPathTest, PortNamesBecomeDevicePaths) {
    // A bare name gets /dev/ in front, a name that already is a /dev path is kept, and an empty
    // name yields just "/dev/".
    EXPECT_EQ(SerialChannel::devicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(SerialChannel::devicePath("/dev/pts/3"), "/dev/pts/3");
    EXPECT_EQ(SerialChannel::devicePath(""), "/dev/");
}

TEST(SerialChannelAdviceTest, AdviceByErrorNumber) {
    struct Row {
        unsigned int error;
        const char* advice;
    };
    const Row rows[] = {
        {ENOENT, "Verificati daca casa de marcat este pornita si cablul conectat!"},
        {ENXIO, "Verificati daca casa de marcat este pornita si cablul conectat!"},
        {ENODEV, "Verificati daca casa de marcat este pornita si cablul conectat!"},
        {EBUSY, "Este deschis de alta aplicatie!"},
        {EWOULDBLOCK, "Este deschis de alta aplicatie!"},
        {EACCES, "Cod eroare sistem: 13"},
    };
    // ENOENT, ENXIO and ENODEV give the cable advice, EBUSY and EWOULDBLOCK give the busy advice,
    // and EACCES gives its number; each follows the same "Portul <name> nu este accesibil! "
    // lead-in.
    for (const Row& row : rows) {
        std::string text;
        SerialChannel::getSerialConnectErrorString(row.error, "ttyS0", text);
        EXPECT_EQ(text, std::string("Portul ttyS0 nu este accesibil! ") + row.advice);
    }
}

}  // namespace
