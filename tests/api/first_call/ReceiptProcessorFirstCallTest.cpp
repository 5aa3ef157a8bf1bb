// The first IRP call of a process fixes the processor's callback for the rest
// of it. Each case runs in a child forked from this program, which itself
// never calls an IRP export, so every child makes the first call of its
// process. Forking without a new exec keeps this working where a 32-bit test
// program runs only when handed to qemu-i386 and could not start itself again.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "api/PrinterOperation.h"
#include "device/CFG.h"
#include "support/FolderOfLength.h"
#include "support/ReceiptProcessorExports.h"

extern "C" int IRC65(const wchar_t*);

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

    // In the child: ends it with status 1, telling why, when ok is false.
    static void require(bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "%s\n", what);
            std::_Exit(1);
        }
    }
    static void requireMessage(const wchar_t* message, const std::wstring& expected) {
        if (message == nullptr || expected != message) {
            std::fprintf(stderr, "message: %ls\n", message != nullptr ? message : L"(none)");
            std::_Exit(1);
        }
    }

    // In the child: sets the watched folder, then from the working directory
    // here a relative name too long for the array, and watches.
    void tooLongNameThenWatch(const fs::path& here) {
        setFolder(CFG::DIRECTOR_RASPUNS, rig.answers);
        require(IRC65(wide(rig.in).c_str()) == 1, "the folder named first is kept");
        require(::chdir(here.c_str()) == 0, "chdir");
        const int set = IRC65(L"Bonuri");
        kastra::setExportDevice(&rig.p.device);
        EventLog log;
        IRP1(&EventLog::callback);
        const wchar_t* message = nullptr;
        const char *a = nullptr, *b = nullptr, *c = nullptr;
        require(IRP2(&message, &a, &b, &c), "the watch starts");
        const bool processed = log.waitFor(EProcessingEvent::FileProcessed);
        IRP3();
        require(fs::exists(here / "beside.txt"), "the file beside Bonuri is left alone");
        require(fs::exists(here / "Bonuri" / "inside.txt"), "the file inside is left alone");
        require(processed && !fs::exists(rig.in / "named.txt"), "the named folder is watched");
        require(rig.printed() == 1, "one receipt printed");
        require(set == 0, "a name that does not fit is refused");
        std::_Exit(0);
    }

    // In the child: starts a watch before any folder is set (the one given
    // was refused), then after one is.
    void startWithoutFolder() {
        require(IRC65((L"/" + std::wstring(259, L'd')).c_str()) == 0, "too long, refused");
        kastra::setExportDevice(&rig.p.device);
        IRP1(nullptr);
        const wchar_t* message = nullptr;
        const char *a = nullptr, *b = nullptr, *c = nullptr;
        require(!IRP2(&message, &a, &b, &c), "no folder, no watch");
        requireMessage(
            message,
            L"Procesarea nu poate incepe! Nu a fost setat niciun director de monitorizat (un nume "
            L"mai lung de 259 de caractere in forma absoluta este refuzat)!");
        require(IRC65(wide(rig.in).c_str()) == 1, "set too late");
        require(!IRP2(&message, &a, &b, &c), "the folder of the first call is kept");
        requireMessage(message, L"Procesarea nu poate incepe! Directorul '" + wide(rig.in) +
                                    L"' a fost setat dupa primul apel al procesarii; "
                                    L"procesarea nu are director de monitorizat!");
        std::_Exit(0);
    }

    // Made before the fork, so the parent removes the folders afterwards.
    ReceiptRig rig;
};

// A relative "Bonuri" set from a working directory of 258 bytes does not fit
// in its absolute form: it is refused, and the watch keeps the folder the host
// named before. Cut, it named the working directory, and the watch printed
// and removed the receipt lying beside Bonuri.
TEST_F(ReceiptProcessorFirstCallTest, AFolderNameThatDoesNotFitNeverSendsTheWatchElsewhere) {
    const fs::path here = folderOfLength(fs::canonical(rig.temp.root()) / "long",
                                         sizeof CFG::DIRECTOR_SURSA / sizeof(wchar_t) - 2, U'c');
    fs::create_directory(here / "Bonuri");
    writeFile(here / "Bonuri" / "inside.txt", kFiscalReceipt);
    writeFile(here / "beside.txt", kFiscalReceipt);
    writeFile(rig.in / "named.txt", kFiscalReceipt);
    EXPECT_EXIT(tooLongNameThenWatch(here), ::testing::ExitedWithCode(0), "");
}

// A start that finds no folder names the one the host set: a host that sets
// its folder only after its first receipt-processor call (IRP1 for the
// events) is told so, and one whose name was refused that none is set; never
// "Directorul '' nu exista!".
TEST_F(ReceiptProcessorFirstCallTest, AStartWithoutAFolderNamesTheOneTheHostSet) {
    EXPECT_EXIT(startWithoutFolder(), ::testing::ExitedWithCode(0), "");
}

TEST_F(ReceiptProcessorFirstCallTest, OnlyAFirstIrp1GivesTheProcessorItsCallback) {
    EXPECT_EXIT(firstCallThenWatch(nullptr, false), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(firstCallThenWatch(&countEvent, true), ::testing::ExitedWithCode(0), "");
}

}  // namespace
