// The library's engine and serial channel against the emulator served on a
// pseudo-terminal: the two frame implementations, written apart, must agree
// byte for byte over a real line.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/SerialChannel.h"
#include "emulator/Fault.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/PtyEmulatorServer.h"

namespace {

using emulator::Answer;
using emulator::CommandRequest;
using emulator::Fault;
using emulator::PrinterState;

// Copies a byte vector into a std::string so that whole answer parts can be compared with one
// EXPECT_EQ.
std::string text(const std::vector<unsigned char>& part) {
    return std::string(part.begin(), part.end());
}

// Each test gets a fresh emulator on a pseudo-terminal and a fresh engine that reaches it through
// a real serial channel.
class SerialExchangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CFG::resetToDefaults();
        // Short read time-outs let the silence fault end in a read failure within a fraction of a
        // second.
        CFG::SERIAL_READ_TIMEOUT_PING = 200;
        CFG::SERIAL_READ_TIMEOUT_DEFAULT = 200;
        // The emulator picks a handler by the command's first character. This one answers three
        // fields with the request's first field in the middle, so the field after "*&" is echoed
        // back.
        printer.on(0x6E, [](const CommandRequest& request, PrinterState&) {
            return Answer::fields({"P", request.firstField(), "0.00"});
        });
        printer.on(0x7C, [](const CommandRequest&, PrinterState&) {
            return Answer::ackPlus({"RAPORT X", "TOTAL 12.50"});
        });
        printer.on(0x7D, [](const CommandRequest&, PrinterState&) {
            return Answer::blob({'Z', '0', '0', '0', '1'});
        });
        // The server has to run before its path is known and copied into the port setting. The
        // copy takes at most size-1 characters.
        server.start();
        std::strncpy(CFG::SERIAL_PORT, server.path().c_str(), sizeof CFG::SERIAL_PORT - 1);
        engine =
            std::make_unique<CommandEngine>(DeviceCommunicator(std::make_unique<SerialChannel>()));
    }
    void TearDown() override {
        // The engine is released before the server stops, and the settings are restored so the
        // next test starts from the defaults.
        engine.reset();
        server.stop();
        CFG::resetToDefaults();
    }

    int send(const std::wstring& command) {
        const wchar_t* raw = command.c_str();
        // The engine fills the fixture's parts, which each test reads right after the call.
        return engine->sendCommandToDevice(raw, parts);
    }

    emulator::PrinterEmulator printer;
    emulator::PtyEmulatorServer server{printer};
    std::unique_ptr<CommandEngine> engine;
    AnswerParts parts;
};

TEST_F(SerialExchangeTest, PingDataSeriesAndBlobCrossTheLine) {
    ASSERT_EQ(send(L"\x09"
                   L"1Ping*&"),
              CommandEngine::kSuccess)
        << engine->getExceptionString();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0][0], 0x40);

    ASSERT_EQ(send(L"\x6E"
                   L"3ReadDailyAvailableAmounts*&7"),
              CommandEngine::kSuccess)
        << engine->getExceptionString();
    // The request's field "7" comes back as parts[1], between "P" and "0.00".
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(parts[1].data()), "7");

    ASSERT_EQ(send(L"\x7C"
                   L"4ReadEJ*&J0;"),
              CommandEngine::kSuccess)
        << engine->getExceptionString();
    ASSERT_EQ(parts.size(), 1u);
    // The two answer lines arrive as one part, joined by CR LF.
    EXPECT_EQ(text(parts[0]), "RAPORT X\r\nTOTAL 12.50");

    ASSERT_EQ(send(L"\x7D"
                   L"5Anaf*&JY;1"),
              CommandEngine::kSuccess)
        << engine->getExceptionString();
    ASSERT_EQ(parts.size(), 1u);
    // The five blob bytes arrive behind a four-byte prefix whose last two bytes, 0x00 0x05, equal
    // the blob's length.
    EXPECT_EQ(parts[0],
              (std::vector<unsigned char>{0x30, 0x82, 0x00, 0x05, 'Z', '0', '0', '0', '1'}));

    const auto received = printer.receivedCommands();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[0].sequence, 0x20) << "the ping uses no sequence number";
    EXPECT_EQ(received[2].sequence, 0x22);
}

TEST_F(SerialExchangeTest, AnUnknownCommandComesBackAsInvalid) {
    EXPECT_EQ(send(L"\x33"
                   L"2Nothing"),
              CommandEngine::kPrinterStatus);
    EXPECT_EQ(engine->lastSTE2(), 0x31);
}

// Each injected fault acts on the next exchange only. The test relies on this when it sends again
// after every fault.
TEST_F(SerialExchangeTest, LineFaultsBecomeTheirErrorKinds) {
    printer.inject(Fault::silence());
    EXPECT_EQ(send(L"\x6E"
                   L"3ReadDailyAvailableAmounts*&0"),
              CommandEngine::kReadFailed);
    EXPECT_EQ(std::string(engine->getExceptionString()),
              "Eroare la citirea datelor de la casa e marcat: Eroare returnata de functia read!"
              "\r\nEroare: Read Timeout!");

    printer.inject(Fault::wrongChecksum());
    EXPECT_EQ(send(L"\x6E"
                   L"3ReadDailyAvailableAmounts*&0"),
              CommandEngine::kBadAnswer);
    EXPECT_NE(std::string(engine->getExceptionString()).find("Incorrect CRC!"), std::string::npos);

    printer.inject(Fault::nack());
    EXPECT_EQ(send(L"\x6E"
                   L"3ReadDailyAvailableAmounts*&0"),
              CommandEngine::kPrinterStatus);

    printer.inject(Fault::status(0x31, 0x30));
    // The first status byte of the fault, 0x31, shows up in the engine's message text.
    EXPECT_EQ(send(L"\x7C"
                   L"2PrintX*&X"),
              CommandEngine::kPrinterStatus);
    EXPECT_NE(
        std::string(engine->getExceptionString()).find("(0x31) Out of paper, printer failure"),
        std::string::npos);

    // After every fault the line still works.
    EXPECT_EQ(send(L"\x6E"
                   L"3ReadDailyAvailableAmounts*&0"),
              CommandEngine::kSuccess)
        << engine->getExceptionString();
}

}  // namespace
