// The first IRP call of a process fixes the processor's callback for the rest
// of it. Each case runs in a child forked from this program, which itself
// never calls an IRP export, so every child makes the first call of its
// process. Forking without a new exec keeps this working where a 32-bit test
// program runs only when handed to qemu-i386 and could not start itself again.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "api/PrinterOperation.h"
#include "device/CFG.h"
#include "support/ReceiptProcessorExports.h"

namespace {

using namespace receipt_test;

std::atomic<int> eventCount{0};
void countEvent(EProcessingEvent, const wchar_t*) {
    ++eventCount;
}

class ReceiptProcessorFirstCallTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "fast"); }

    // In the child: the callback given by firstCall's IRP1, then a second IRP1
    // with a counting callback, then a watch started and stopped. Exits 0 when
    // the count is as expected.
    void firstCallThenWatch(ProcessingEventCallback firstCall, bool expectEvents) {
        setFolder(CFG::DIRECTOR_SURSA, rig.in);
        setFolder(CFG::DIRECTOR_RASPUNS, rig.answers);
        kastra::setExportDevice(&rig.p.device);
        IRP1(firstCall);
        IRP1(&countEvent);
        const wchar_t* message = nullptr;
        const char *a = nullptr, *b = nullptr, *c = nullptr;
        if (!IRP2(&message, &a, &b, &c)) {
            std::_Exit(2);
        }
        IRP3();  // waits for the watch thread, so every event has been sent
        std::_Exit((eventCount > 0) == expectEvents ? 0 : 1);
    }

    // Made before the fork, so the parent removes the folders afterwards.
    ReceiptRig rig;
};

TEST_F(ReceiptProcessorFirstCallTest, OnlyAFirstIrp1GivesTheProcessorItsCallback) {
    EXPECT_EXIT(firstCallThenWatch(nullptr, false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(firstCallThenWatch(&countEvent, true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
