/*
 * Checks FiscalDevice's ready wait, error texts and sending against an emulated printer whose
 * faults are injected per ping or per command. The wait pings repeatedly. Busy answers sleep and
 * retry up to CFG::PING_MAX_RETRY, other statuses end the wait with their own message, and
 * unanswered pings use separate limits per connection type. On serial, each unanswered ping also
 * reconnects. CFG holds process-wide settings, so the fixture resets them around each test.
 * getExceptionString holds the latest message, and the device's own error text replaces the
 * engine's.
 */
#include "commands/FiscalDevice.h"

#include <gtest/gtest.h>

#include <string>

#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/DeviceCommunicator.h"
#include "emulator/Fault.h"
#include "support/EmulatedPrinter.h"

namespace {

using emulator::Fault;

class FiscalDeviceTest : public ::testing::Test {
  protected:
    // CFG values are global and tests change them, hence the reset both before and after.
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }

    // Injects count faults, each leaving one answer to command 0x09 unsent.
    void silentPings(int count) {
        for (int i = 0; i < count; ++i) {
            p.printer.inject(Fault::silence().onCommand(0x09));
        }
    }

    EmulatedPrinter p;
};

TEST_F(FiscalDeviceTest, BusyPrinterIsPingedUntilReady) {
    // Three busy answers followed by a ready one give four pings, with a sleep of 10 between each
    // pair.
    p.printer.inject(Fault::busyPings(3));
    EXPECT_TRUE(p.device.WaitForDeviceReady()) << p.device.getExceptionString();
    EXPECT_EQ(p.pings(), 4);
    EXPECT_EQ(p.sleeps, (std::vector<int>{10, 10, 10}));
}

TEST_F(FiscalDeviceTest, BusyBeyondTheRetryLimitFails) {
    struct Row {
        int maxRetry;
        int expectedPings;
    };
    // Pings equal the retry limit plus one, with a negative limit counting as zero: 0 gives 1, 2
    // gives 3, and -5 gives 1.
    for (const Row& row : {Row{0, 1}, Row{2, 3}, Row{-5, 1}}) {
        // A fresh printer per row so ping counts start at zero.
        EmulatedPrinter printer;
        CFG::PING_MAX_RETRY = row.maxRetry;
        printer.printer.inject(Fault::busyPings(100));
        EXPECT_FALSE(printer.device.WaitForDeviceReady());
        EXPECT_STREQ(printer.device.getExceptionString(), "Casa de marcat este ocupata!\r\n");
        EXPECT_EQ(printer.pings(), row.expectedPings) << row.maxRetry;
    }
}

TEST_F(FiscalDeviceTest, EveryOtherPingStatusEndsTheWaitWithItsText) {
    struct Row {
        unsigned char status;
        const char* text;
    };
    // Each status other than ready or busy ends the wait after a single ping with its own fixed
    // text. The last row's status gets the undefined-status text.
    const Row rows[] = {
        {0x42, "Casa de marcat nu mai are hartie!\r\n"},
        {0x43, "Casa de marcat nu mai are hartie si este ocupata!\r\n"},
        {0x44, "Casa de marcat este supraincalzita!\r\n"},
        {0x45, "Casa de marcat este supraincalzita si ocupata!\r\n"},
        {0x48, "Casei de marcat ii lipseste afisajul extern!\r\n"},
        {0x49, "Casei de marcat ii lipseste afisajul extern si este ocupata!\r\n"},
        {0x50, "Casa de marcat asteapta parola (doar conexiune LAN sau WiFi)!\r\n"},
        {0x60,
         "Casa de marcat este deja ocupata cu alta conexiune (doar conexiune LAN sau WiFi)!\r\n"},
        {0x70, "Parola incorecta (doar conexiune LAN sau WiFi)!\r\n"},
        {0x46, "Casa de marcat a returnat un status nedefinit!\r\n"},
    };
    for (const Row& row : rows) {
        EmulatedPrinter printer;
        printer.printer.inject(Fault::ping(row.status));
        EXPECT_FALSE(printer.device.WaitForDeviceReady());
        EXPECT_STREQ(printer.device.getExceptionString(), row.text);
        EXPECT_EQ(printer.pings(), 1);
    }
}

TEST_F(FiscalDeviceTest, SilentSerialPrinterIsReconnectedBetweenPingsThenGivenUp) {
    // With a limit of three, each of the three silences disconnects and reconnects before the next
    // ping, and then the wait gives up.
    CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL = 3;
    silentPings(3);
    EXPECT_FALSE(p.device.WaitForDeviceReady());
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!");
    EXPECT_EQ(p.pings(), 3);
    EXPECT_EQ(p.channel->disconnects(), 3);
    EXPECT_EQ(p.channel->connects(), 3);
}

TEST_F(FiscalDeviceTest, SilenceBelowTheLimitIsWaitedOut) {
    CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL = 3;
    // Two silences stay under the limit of three, so the wait continues and succeeds.
    silentPings(2);
    EXPECT_TRUE(p.device.WaitForDeviceReady());
    // After a silence the first "ready" may be a kept answer to an old ping:
    // the line is drained and one more ping confirms it.
    EXPECT_EQ(p.pings(), 4);
}

TEST_F(FiscalDeviceTest, NoAnswerLimitsBelowOneCountAsOne) {
    // A limit of zero behaves as one, so the first silence ends the wait.
    CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL = 0;
    silentPings(5);
    EXPECT_FALSE(p.device.WaitForDeviceReady());
    EXPECT_EQ(p.pings(), 1);

    // A negative limit also stops after one more ping. The count reaches 2 because the same
    // printer and its leftover faults are reused.
    CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL = -3;
    EXPECT_FALSE(p.device.WaitForDeviceReady());
    EXPECT_EQ(p.pings(), 2);
}

TEST_F(FiscalDeviceTest, SimulationPingsCountAsUnanswered) {
    // In simulation no ping goes out and each attempt counts as unanswered. With a limit of two
    // the wait ends with the no-answer text and zero pings.
    CFG::IS_SIMULATION = 1;
    CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL = 2;
    EXPECT_FALSE(p.device.WaitForDeviceReady());
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!");
    EXPECT_EQ(p.pings(), 0);
}

TEST_F(FiscalDeviceTest, PortThatCannotBeOpenedEndsTheWaitAtOnce) {
    struct Row {
        int connectionType;
        const char* suffix;
    };
    // The message is a fixed head, then the channel's own text, then for connection type 1 an
    // extra suffix. No ping is sent.
    for (const Row& row : {Row{0, ""}, Row{1, "Verificati daca casa este pornita!"}}) {
        EmulatedPrinter printer;
        CFG::CONNECTION_TYPE = row.connectionType;
        printer.channel->failConnect("Portul ttyS9 nu este accesibil!");
        EXPECT_FALSE(printer.device.WaitForDeviceReady());
        EXPECT_EQ(std::string(printer.device.getExceptionString()),
                  std::string("Nu s-a putut stabili conexiunea cu casa de marcat!\r\n"
                              "Portul ttyS9 nu este accesibil!") +
                      row.suffix);
        EXPECT_EQ(printer.pings(), 0);
    }
}

TEST_F(FiscalDeviceTest, UnsupportedConnectionTypeTextEndsItsLine) {
    // An engine on a null communicator is enough here, because type 7 is expected to fail without
    // using it.
    CommandEngine engine{DeviceCommunicator(nullptr)};
    FiscalDevice device(engine, [](int) {});
    CFG::CONNECTION_TYPE = 7;
    EXPECT_FALSE(device.WaitForDeviceReady());
    EXPECT_STREQ(device.getExceptionString(),
                 "Nu s-a putut stabili conexiunea cu casa de marcat!\r\n"
                 "Tipul conexiunii configurat nu este suportat!\r\n"
                 "Verificati daca casa este pornita!");
}

TEST_F(FiscalDeviceTest, BluetoothLimitsDependOnWhetherTheSocketLives) {
    // With the active-socket Bluetooth limit at 2, two silences end the wait with the Bluetooth
    // text, and the channel is never disconnected.
    CFG::CONNECTION_TYPE = 1;
    CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE = 2;
    silentPings(2);
    EXPECT_FALSE(p.device.WaitForDeviceReady());
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Nu se poate comunica prin Bluetooth cu casa de marcat. Verificati daca casa "
                 "este in REG OPER!");
    EXPECT_EQ(p.channel->disconnects(), 0);
}

TEST_F(FiscalDeviceTest, OtherConnectionTypesHaveNoReadyWait) {
    // Type 2 is refused with its own fixed text, whatever the printer answers.
    CFG::CONNECTION_TYPE = 2;
    silentPings(1);
    EXPECT_FALSE(p.device.WaitForDeviceReady());
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Mod indisponibil.Se poate comunica cu casa de marcat doar prin Bluetooth si "
                 "Serial!");
}

TEST_F(FiscalDeviceTest, OwnErrorTextWinsOverTheEngineText) {
    // A successful wait leaves the success text.
    ASSERT_TRUE(p.device.WaitForDeviceReady());
    EXPECT_STREQ(p.device.getExceptionString(), "Succes!");
    // ReportError and ReportInvalidOutput replace the stored text directly.
    p.device.ReportError("Bon refuzat");
    EXPECT_STREQ(p.device.getExceptionString(), "Bon refuzat");
    p.device.ReportInvalidOutput(3);
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Incorrect number of output parameters received: 3");
    ASSERT_TRUE(p.device.WaitForDeviceReady());  // the ping's answer is one part
    // requireParts(2) fails against the single-part ping answer and reports the count it received.
    EXPECT_FALSE(p.device.requireParts(2));
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Incorrect number of output parameters received: 1");
}

TEST_F(FiscalDeviceTest, ARefusedFieldIsNeverSent) {
    CommandBuilder command(0x38, OptionMessageType::Ack, L"PrintText");
    // The refused field makes send return kBadParameter with the field in the message, and nothing
    // is written to the channel.
    command.text(L"a;b");
    EXPECT_EQ(p.device.send(command), CommandEngine::kBadParameter);
    EXPECT_STREQ(p.device.getExceptionString(), "Parametru comanda incorect: a;b");
    EXPECT_TRUE(p.writes().empty());
}

TEST_F(FiscalDeviceTest, AnAcceptedCommandSucceedsAndAnUnknownOneCarriesItsStatus) {
    // Only 0x2C is answered. The unhandled 0x2D gets the emulator's invalid-command status, which
    // shows up in the message.
    p.printer.on(0x2C, [](const emulator::CommandRequest&, emulator::PrinterState&) {
        return emulator::Answer::ack();
    });
    EXPECT_TRUE(p.device.execute(CommandBuilder(0x2C, OptionMessageType::Ack, L"PaperFeed")));
    EXPECT_FALSE(p.device.execute(CommandBuilder(0x2D, OptionMessageType::Ack, L"Unknown")));
    EXPECT_NE(std::string(p.device.getExceptionString()).find("(0x31) Invalid command"),
              std::string::npos);
}

TEST_F(FiscalDeviceTest, AckPlusReadGivesTheSeriesOrNothing) {
    p.printer.on(0x7C, [](const emulator::CommandRequest&, emulator::PrinterState&) {
        // The answer's lines come back joined with CRLF in the returned data.
        return emulator::Answer::ackPlus({"L1", "L2"});
    });
    CommandBuilder command(0x7C, OptionMessageType::AckPlus, L"ReadEJ");
    command.text(L"J0");
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    ASSERT_TRUE(p.device.ReadAckPlusResponse(command, data, length));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), length), "L1\r\nL2");

    // A checksum fault makes the read fail and resets data to null and length to zero, so no
    // earlier pointer is left behind.
    p.printer.inject(Fault::wrongChecksum().onCommand(0x7C));
    EXPECT_FALSE(p.device.ReadAckPlusResponse(command, data, length));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
}

TEST_F(FiscalDeviceTest, DisconnectAndDeviceCheck) {
    EXPECT_TRUE(p.device.IFD80());  // nothing open yet
    EXPECT_TRUE(p.device.IFD85());

    // IFD85 pings and fails with the same texts as the ready wait, first for a paper status and
    // then for a silence.
    p.printer.inject(Fault::ping(0x42));
    EXPECT_FALSE(p.device.IFD85());
    EXPECT_STREQ(p.device.getExceptionString(), "Casa de marcat nu mai are hartie!\r\n");

    silentPings(1);
    EXPECT_FALSE(p.device.IFD85());
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!");

    // After IFD80, IFD85 has to connect again. With the connect failing on type 1, it reports the
    // connection head, the channel text and the suffix.
    p.device.IFD80();
    CFG::CONNECTION_TYPE = 1;
    p.channel->failConnect("x");
    EXPECT_FALSE(p.device.IFD85());
    EXPECT_STREQ(p.device.getExceptionString(),
                 "Nu s-a putut stabili conexiunea cu casa de marcat!\r\nx"
                 "Verificati daca casa este pornita!");
}

TEST_F(FiscalDeviceTest, BusyFlagAdmitsOneHolder) {
    // tryTakeBusy succeeds only while the flag is free, and releaseBusy frees it again.
    EXPECT_TRUE(p.device.tryTakeBusy());
    EXPECT_FALSE(p.device.tryTakeBusy());
    EXPECT_TRUE(p.device.isBusy());
    p.device.releaseBusy();
    EXPECT_TRUE(p.device.tryTakeBusy());
    p.device.releaseBusy();
}

}  // namespace
