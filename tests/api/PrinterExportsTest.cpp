/*
 * Runs IFD80 and IFD85 against an emulated printer and checks the message each hands back,
 * together with the device's busy flag, which only one call holds at a time. The fixture points
 * the exports at its own device before each test. It clears that pointer afterwards, because the
 * printer is a member destroyed with the fixture. A text handed back belongs to the calling
 * thread, yet stays readable after that thread ends.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include "api/PrinterOperation.h"
#include "device/CFG.h"
#include "emulator/Fault.h"
#include "support/EmulatedPrinter.h"

// Both return true on success and point the message at a text whether they succeed or fail.
extern "C" bool IFD80(const char** message);
extern "C" bool IFD85(const char** message);

namespace {

using emulator::Fault;

class PrinterExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CFG::resetToDefaults();
        kastra::setExportDevice(&p.device);
    }
    void TearDown() override {
        kastra::setExportDevice(nullptr);
        CFG::resetToDefaults();
    }

    EmulatedPrinter p;
};

TEST_F(PrinterExportsTest, SuccessSaysSuccesWithoutExclamationMark) {
    const char* message = nullptr;
    EXPECT_TRUE(IFD85(&message));
    EXPECT_STREQ(message, "Succes");
    EXPECT_TRUE(IFD80(&message));
    EXPECT_STREQ(message, "Succes");
    EXPECT_FALSE(p.device.isBusy());
}

TEST_F(PrinterExportsTest, ANotReadyPrinterStopsTheOperationWithTheWaitText) {
    p.printer.inject(Fault::ping(0x42));
    const char* message = nullptr;
    EXPECT_FALSE(IFD80(&message));
    EXPECT_STREQ(message, "Casa de marcat nu mai are hartie!\r\n");
    EXPECT_EQ(p.channel->disconnects(), 0) << "the member ran despite the wait";
    EXPECT_FALSE(p.device.isBusy());
}

TEST_F(PrinterExportsTest, ASecondCallerIsRefusedAtOnceAndTheFirstIsUnharmed) {
    std::promise<void> firstIsWaiting;
    std::promise<void> secondIsDone;
    std::shared_future<void> release = secondIsDone.get_future().share();
    // The sleep hook runs inside the first call while it holds the busy flag; it signals, then
    // blocks until the second call has been refused, so the two calls surely overlap.
    p.onSleep = [&](int) {
        firstIsWaiting.set_value();
        release.wait();
    };
    // A busy ping makes the first call sleep, which is where it waits.
    p.printer.inject(Fault::busyPings(1));

    const char* firstMessage = nullptr;
    bool firstResult = false;
    std::thread first([&] { firstResult = IFD85(&firstMessage); });

    firstIsWaiting.get_future().wait();
    const char* secondMessage = nullptr;
    EXPECT_FALSE(IFD85(&secondMessage));
    EXPECT_STREQ(secondMessage, "Comanda nu a putut fi executata! Alta operatiune rula in paralel");
    EXPECT_TRUE(p.device.isBusy()) << "the refused call released the holder's flag";
    secondIsDone.set_value();
    first.join();

    EXPECT_TRUE(firstResult);
    EXPECT_STREQ(firstMessage, "Succes");
    EXPECT_FALSE(p.device.isBusy());
}

TEST_F(PrinterExportsTest, AnythingThrownBecomesUnexpectedErrorAndReleasesTheFlag) {
    // A throw from inside the operation must come back as a text and must not leave the flag held,
    // or the last call here would be refused.
    p.onSleep = [](int) { throw std::runtime_error("boom"); };
    p.printer.inject(Fault::busyPings(1));
    const char* message = nullptr;
    EXPECT_FALSE(IFD85(&message));
    EXPECT_STREQ(message, "Eroare neasteptata");
    EXPECT_FALSE(p.device.isBusy());
    p.onSleep = nullptr;
    EXPECT_TRUE(IFD85(&message));
}

TEST_F(PrinterExportsTest, ANullMessagePointerIsRefusedWithoutTouchingThePrinter) {
    EXPECT_FALSE(IFD85(nullptr));
    EXPECT_TRUE(p.writes().empty());
    EXPECT_FALSE(p.device.isBusy());
}

TEST_F(PrinterExportsTest, AnErrorTextBelongsToTheThreadThatGotIt) {
    p.printer.inject(Fault::ping(0x42));
    const char* mine = nullptr;
    ASSERT_FALSE(IFD85(&mine));
    // This thread's different fault must not overwrite the text the main thread already holds.
    std::thread other([this] {
        p.printer.inject(Fault::ping(0x44));
        const char* theirs = nullptr;
        EXPECT_FALSE(IFD85(&theirs));
        EXPECT_STREQ(theirs, "Casa de marcat este supraincalzita!\r\n");
    });
    other.join();
    EXPECT_STREQ(mine, "Casa de marcat nu mai are hartie!\r\n");
}

TEST_F(PrinterExportsTest, AnErrorTextOutlivesTheThreadThatGotIt) {
    p.printer.inject(Fault::ping(0x44));
    const char* message = nullptr;
    std::thread caller([&message] { EXPECT_FALSE(IFD85(&message)); });
    caller.join();
    // Read after the thread and its thread-local storage are gone.
    EXPECT_STREQ(message, "Casa de marcat este supraincalzita!\r\n");

    // A caller refused while another runs leaves the running one's text alone.
    p.printer.inject(Fault::ping(0x42));
    const char* held = nullptr;
    std::thread failed([&held] { EXPECT_FALSE(IFD85(&held)); });
    failed.join();
    // The test takes the flag itself, so the next call is refused without running, and that
    // refusal must leave the earlier failure's text alone.
    ASSERT_TRUE(p.device.tryTakeBusy());
    const char* refused = nullptr;
    std::thread other([&refused] { EXPECT_FALSE(IFD85(&refused)); });
    other.join();
    p.device.releaseBusy();
    EXPECT_STREQ(refused, "Comanda nu a putut fi executata! Alta operatiune rula in paralel");
    EXPECT_STREQ(held, "Casa de marcat nu mai are hartie!\r\n");
}

}  // namespace
