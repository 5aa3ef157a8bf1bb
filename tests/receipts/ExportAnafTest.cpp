// The ANAF export against the emulated printer: the files it writes, the
// events the host sees, and how it refuses, fails, cancels and holds the
// printer.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/ReportOptions.h"
#include "emulator/Fault.h"
#include "emulator/ReportCommands.h"
#include "intake/WholeFileWriter.h"
#include "receipts/AnafFileName.h"
#include "receipts/ExportAnaf.h"
#include "receipts/WidePath.h"
#include "support/EmulatedPrinter.h"

namespace {

namespace fs = std::filesystem;
using Event = EProcessingEvent;
using Bytes = std::vector<unsigned char>;

constexpr const wchar_t* kSerialCode = L"KS00000001_12345678_";

// The host's side of the callback: a plain C function, so the events go to
// the one recorder of the running test.
struct EventRecorder {
    // Guards events: the export thread appends under it while the test thread reads through kinds,
    // text and waitFor.
    std::mutex mutex;
    // Notified after every append so waitFor re-checks its predicate.
    std::condition_variable changed;
    // Each event with its text, in the order the callback received them.
    std::vector<std::pair<Event, std::wstring>> events;
    // Runs on the export thread for every event, before it is recorded.
    std::function<void(Event, const std::wstring&)> hook;

    // Set in SetUp before any export can start and cleared in TearDown only after IRP8; callback
    // dereferences it unchecked, so it must stay set for as long as an export can still send
    // events.
    static EventRecorder* current;
    // The hook runs before the lock is taken, so a hook may call the exporter or the recorder's
    // own locked readers without deadlocking; only afterwards is the event appended and every
    // waiter woken.
    static void callback(EProcessingEvent event, const wchar_t* text) {
        if (current->hook) {
            current->hook(event, text);
        }
        std::lock_guard lock(current->mutex);
        current->events.emplace_back(event, text);
        current->changed.notify_all();
    }

    // Waits at most 30 seconds for the newest event to be `last`; only the back is checked, so an
    // earlier `last` followed by other events does not count. ASSERT_TRUE here returns from this
    // helper only, so the caller carries on after a timeout.
    void waitFor(Event last) {
        std::unique_lock lock(mutex);
        const bool seen = changed.wait_for(lock, std::chrono::seconds(30), [&] {
            return !events.empty() && events.back().first == last;
        });
        ASSERT_TRUE(seen) << "the export did not end with event " << static_cast<int>(last);
    }
    // Copies the kinds under the lock so callers can compare them while the export thread may
    // still append.
    std::vector<Event> kinds() {
        std::lock_guard lock(mutex);
        std::vector<Event> result;
        for (const auto& event : events) {
            result.push_back(event.first);
        }
        return result;
    }
    std::wstring text(std::size_t index) {
        std::lock_guard lock(mutex);
        // An index past the end yields a placeholder text, so a short event list fails the
        // comparison instead of reading out of range.
        return index < events.size() ? events[index].second : L"(no event)";
    }
};
EventRecorder* EventRecorder::current = nullptr;

std::wstring widen(const std::string& ascii) {
    // Widens byte by byte, one wchar_t per char, so it is only right for ASCII text such as the
    // temp root or the device's exception string.
    return std::wstring(ascii.begin(), ascii.end());
}

Bytes contentOf(const fs::path& path) {
    // A missing or unreadable file gives an empty vector, which then fails the byte comparisons.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    // Only direct entries, collected in a set so the test does not depend on directory order;
    // throws if the folder is missing.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class ExportAnafTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Report commands go onto the emulator before any Z report is made, and the recorder
        // becomes current before any export can call back.
        emulator::installReportCommands(p.printer);
        EventRecorder::current = &recorder;
        std::string pattern = (fs::temp_directory_path() / "kastra-anaf-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, so pattern holds the created folder's name
        // afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        // A folder name that needs real UTF-8 on the way to the file system.
        folder = root / fs::path(u8"Exporturi_ăș");
        fs::create_directory(folder);
        // The folder the exporter is given, built by hand in wide form with '/', so expected texts
        // and the exporter's input share one spelling.
        folderText = widen(root.string()) + L"/Exporturi_ăș";
    }
    void TearDown() override {
        // Stops or waits for any export first, so no thread calls back into a recorder that is
        // about to be unset.
        exporter.IRP8();
        EventRecorder::current = nullptr;
        fs::remove_all(root);
    }

    // Z reports 1..count, each on its own day.
    void makeZReports(int count) {
        for (int z = 1; z <= count; ++z) {
            // Day as two digits followed by "0125": z = 3 gives "030125", z = 12 gives "120125",
            // the form the date-range cases use.
            std::string date(z < 10 ? "0" : "");
            date += std::to_string(z);
            p.printer.state().reports.date = date + "0125";
            // Each call makes the next Z report, dated by the state set just above.
            ASSERT_TRUE(p.device.IFD65(OptionZeroing_Zeroing)) << p.device.getExceptionString();
        }
    }

    // Starts by Z numbers, waits for the event that ends it, and waits for
    // its thread.
    void exportRange(int first, int last, Event end) {
        std::wstring error;
        // Preset so the test can see that a successful start leaves info unchanged.
        std::wstring info = L"untouched";
        ASSERT_TRUE(exporter.IRP7(folderText.c_str(), first, last, error, info)) << error.size();
        EXPECT_EQ(error, L"");
        EXPECT_EQ(info, L"untouched");
        // Events arrive on another thread; IRP8 afterwards, per the comment above, waits for that
        // thread before the next export.
        recorder.waitFor(end);
        exporter.IRP8();
    }

    std::wstring perZText(int z) {
        // For z = 4 this is folderText + "/A4203_KS00000001_12345678_4.p7b".
        return folderText + L"/A4203_" + kSerialCode + std::to_wstring(z) + L".p7b";
    }
    fs::path perZPath(int z) {
        return folder / ("A4203_KS00000001_12345678_" + std::to_string(z) + ".p7b");
    }
    std::wstring written(const std::wstring& path) {
        // The exporter's message has a space before the closing quote; the expected text keeps it.
        return L"A fost generat fisierul: '" + path + L" '!";
    }
    Bytes printerFileOf(int z) {
        const unsigned char* data = nullptr;
        unsigned int length = 0;
        // data points into storage the device owns; the bytes are copied into a vector at once so
        // the comparison does not depend on that pointer.
        EXPECT_TRUE(p.device.IFD11(z, data, length));
        return Bytes(data, data + length);
    }
    Bytes printerSummaryOf(int first, int last) {
        const unsigned char* data = nullptr;
        unsigned int length = 0;
        EXPECT_TRUE(p.device.IFD10(first, last, data, length));
        return Bytes(data, data + length);
    }

    EmulatedPrinter p;
    EventRecorder recorder;
    // Declared after p and recorder because it is built from p.device; members are destroyed in
    // reverse order, so the exporter goes first.
    ExportAnaf exporter{p.device, &EventRecorder::callback};
    fs::path root;
    fs::path folder;
    std::wstring folderText;
};

TEST_F(ExportAnafTest, ByZNumbersWritesOneFilePerZAndTheSummaryWithThePrintersBytes) {
    makeZReports(5);
    exportRange(3, 5, Event::AnafExportFinished);

    const std::wstring summary = folderText + L"/A4200_" + kSerialCode + L"3_5.p7b";
    // Z 3 to 5 give three per-Z files plus the summary: four written events between start and
    // finish.
    EXPECT_EQ(recorder.kinds(),
              (std::vector<Event>{Event::AnafExportStarted, Event::AnafFileWritten,
                                  Event::AnafFileWritten, Event::AnafFileWritten,
                                  Event::AnafFileWritten, Event::AnafExportFinished}));
    EXPECT_EQ(recorder.text(0),
              L"Export Anaf initiat! Fisierele se vor genera in directorul: " + folderText);
    EXPECT_EQ(recorder.text(1), written(perZText(3)));
    EXPECT_EQ(recorder.text(3), written(perZText(5)));
    EXPECT_EQ(recorder.text(4), written(summary));
    EXPECT_EQ(
        recorder.text(5),
        L"Export-ul Anaf a fost finalizat cu succes! Fisierele sunt in directorul: " + folderText);

    EXPECT_EQ(namesIn(folder),
              (std::set<std::string>{
                  "A4203_KS00000001_12345678_3.p7b", "A4203_KS00000001_12345678_4.p7b",
                  "A4203_KS00000001_12345678_5.p7b", "A4200_KS00000001_12345678_3_5.p7b"}));
    for (int z = 3; z <= 5; ++z) {
        const Bytes file = contentOf(perZPath(z));
        EXPECT_EQ(file, printerFileOf(z)) << z;
        ASSERT_GE(file.size(), 4U);
        // 0x30 is the DER tag of a SEQUENCE; the file holds the bytes exactly as the printer sent
        // them.
        EXPECT_EQ(file[0], 0x30) << "the DER object as the printer sent it";
    }
    EXPECT_EQ(contentOf(folder / "A4200_KS00000001_12345678_3_5.p7b"), printerSummaryOf(3, 5));
    // The printer is released once the export has ended.
    EXPECT_FALSE(p.device.isBusy());
}

TEST_F(ExportAnafTest, ByDatesTheRangeIsThePrintersOrTheExportEnds) {
    makeZReports(4);  // on 01, 02, 03 and 04 January
    struct Case {
        const wchar_t* from;
        const wchar_t* to;
        std::set<std::string> files;
        std::wstring end;
    };
    const std::wstring finished =
        L"Export-ul Anaf a fost finalizat cu succes! Fisierele sunt in directorul: " + folderText;
    const std::wstring badRange = L"Indecsii determinati pe baza datelor, incorecti!";
    const std::vector<Case> cases = {
        {L"020125",
         L"030125",
         {"A4203_KS00000001_12345678_2.p7b", "A4203_KS00000001_12345678_3.p7b",
          "A4200_KS00000001_12345678_2_3.p7b"},
         finished},
        {L"311224",
         L"010125",
         {"A4203_KS00000001_12345678_1.p7b", "A4200_KS00000001_12345678_1_1.p7b"},
         finished},
        {L"050125", L"310125", {}, badRange},  // no Z report on or after the start
        {L"010124", L"311224", {}, badRange},  // none on or before the end
        {L"030125", L"020125", {}, badRange},  // the last before the first
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.to);
        // Each case starts from an empty folder, so its file set is its own.
        fs::remove_all(folder);
        fs::create_directory(folder);
        // Cleared directly, without the lock: the previous case's IRP8 has already returned.
        recorder.events.clear();
        std::wstring error;
        std::wstring info;
        ASSERT_TRUE(exporter.IRP6(folderText.c_str(), c.from, c.to, error, info));
        // Only the success text ends with the finished event; every other case ends with the error
        // event.
        const bool ok = c.end == finished;
        recorder.waitFor(ok ? Event::AnafExportFinished : Event::AnafExportError);
        exporter.IRP8();
        // Whatever the ending, the final event's text is the one compared.
        EXPECT_EQ(recorder.text(recorder.kinds().size() - 1), c.end);
        EXPECT_EQ(recorder.kinds().front(), Event::AnafExportStarted);
        EXPECT_EQ(namesIn(folder), c.files);
    }
}

TEST_F(ExportAnafTest, ARefusedStartSendsNoEventAndStartsNothing) {
    makeZReports(3);
    const std::wstring badRange = L"Indecsii raport Z incorecti!";
    const std::wstring missing = folderText + L"/lipsa";
    const std::wstring aFile = folderText + L"/fisier";
    // A regular file at the folder's path, so a path that exists but is not a directory is refused
    // like a missing one.
    std::ofstream(folder / "fisier") << "x";
    struct Case {
        const wchar_t* folder;
        int first;
        int last;
        std::wstring error;
    };
    const std::vector<Case> cases = {
        {folderText.c_str(), 0, 3, badRange},
        {folderText.c_str(), 3, 2, badRange},
        {folderText.c_str(), 1, 0, badRange},
        {folderText.c_str(), -2, -1, badRange},
        {missing.c_str(), 1, 3,
         L"Exportul Anaf nu poate incepe! Directorul '" + missing + L"' nu exista!"},
        {aFile.c_str(), 1, 3,
         L"Exportul Anaf nu poate incepe! Directorul '" + aFile + L"' nu exista!"},
        {nullptr, 1, 3, L"Exportul Anaf nu poate incepe! Directorul '' nu exista!"},
    };
    for (const Case& c : cases) {
        std::wstring error;
        std::wstring info;
        EXPECT_FALSE(exporter.IRP7(c.folder, c.first, c.last, error, info));
        EXPECT_EQ(error, c.error) << c.first << " " << c.last;
    }
    std::wstring error;
    std::wstring info;
    EXPECT_FALSE(exporter.IRP6(missing.c_str(), L"010125", L"030125", error, info));
    EXPECT_EQ(error, L"Exportul Anaf nu poate incepe! Directorul '" + missing + L"' nu exista!");

    // Nothing was started, so IRP8 has no export to wait for; no event may have reached the
    // recorder.
    exporter.IRP8();
    EXPECT_TRUE(recorder.kinds().empty());
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"fisier"}));
}

TEST_F(ExportAnafTest, CancellingWaitsForTheCurrentZReportAndWritesNoSummary) {
    makeZReports(3);
    std::thread canceller;
    recorder.hook = [&](Event event, const std::wstring&) {
        // The joinable check makes only the first written event start the canceller.
        if (event == Event::AnafFileWritten && !canceller.joinable()) {
            // IRP8 runs on another thread because this thread is the export's own, inside its
            // callback.
            canceller = std::thread([&] { exporter.IRP8(); });
            // The export goes on only once the host's cancel has arrived.
            while (!exporter.cancelRequested()) {
                std::this_thread::yield();
            }
        }
    };
    std::wstring error;
    std::wstring info;
    ASSERT_TRUE(exporter.IRP7(folderText.c_str(), 1, 3, error, info));
    recorder.waitFor(Event::AnafExportCancelled);
    // Joined only after the cancelled event, which the canceller's IRP8 waits for.
    canceller.join();

    EXPECT_EQ(recorder.kinds(),
              (std::vector<Event>{Event::AnafExportStarted, Event::AnafFileWritten,
                                  Event::AnafExportCancelled}));
    EXPECT_EQ(recorder.text(2), L"Export-ul Anaf a fost intrerupt la cerere!");
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"A4203_KS00000001_12345678_1.p7b"}));
    EXPECT_FALSE(p.device.isBusy());

    // The summary is refused after the last Z report's file: no success.
    recorder.events.clear();
    recorder.hook = [&](Event event, const std::wstring& text) {
        // Matching on "_3.p7b" injects the fault only after Z 3's file is written, so the per-Z
        // read succeeds and the failure falls on the summary that follows.
        if (event == Event::AnafFileWritten && text.find(L"_3.p7b") != std::wstring::npos) {
            p.printer.inject(emulator::Fault::status(0x3F, 0x30).onCommand(0x7C));
        }
    };
    exportRange(3, 3, Event::AnafExportError);
    EXPECT_EQ(recorder.kinds(),
              (std::vector<Event>{Event::AnafExportStarted, Event::AnafFileWritten,
                                  Event::AnafExportError}));
    EXPECT_EQ(recorder.text(2),
              L"Eroare la apelul functiei Anaf_Z_Centralizator cu indecsii: 3 ,3\r\n" +
                  widen(p.device.getExceptionString()));
    EXPECT_FALSE(fs::exists(folder / "A4200_KS00000001_12345678_3_3.p7b"));
}

TEST_F(ExportAnafTest, TheExportHoldsThePrinterFromStartToEnd) {
    makeZReports(2);
    bool busyDuring = false;
    // Starts true, so a hook that never ran fails the check below.
    bool takenDuring = true;
    std::wstring secondStart;
    recorder.hook = [&](Event event, const std::wstring&) {
        // secondStart is filled by the refused IRP7, so the checks run on the first written event
        // only.
        if (event == Event::AnafFileWritten && secondStart.empty()) {
            busyDuring = p.device.isBusy();
            // Must fail: the export holds the busy flag for its whole run.
            takenDuring = p.device.tryTakeBusy();
            std::wstring info;
            exporter.IRP7(folderText.c_str(), 1, 1, secondStart, info);
        }
    };
    exportRange(1, 2, Event::AnafExportFinished);
    EXPECT_TRUE(busyDuring);
    EXPECT_FALSE(takenDuring) << "another user got the printer during the export";
    EXPECT_EQ(secondStart, L"Exportul Anaf ruleaza deja!");
    EXPECT_FALSE(p.device.isBusy()) << "released at the end";

    // Nor can the host start again from the last event: that thread is the
    // export's own until the callback returns.
    recorder.events.clear();
    secondStart.clear();
    recorder.hook = [&](Event event, const std::wstring&) {
        if (event == Event::AnafExportFinished) {
            std::wstring info;
            // From inside the final callback a start must be refused, not throw or deadlock.
            EXPECT_NO_THROW(exporter.IRP7(folderText.c_str(), 1, 1, secondStart, info));
        }
    };
    exportRange(1, 1, Event::AnafExportFinished);
    EXPECT_EQ(secondStart, L"Exportul Anaf ruleaza deja!");

    // Another user holds the printer: the export says so and leaves that
    // user's flag alone.
    recorder.hook = nullptr;
    recorder.events.clear();
    // This test now holds the printer, so the export must report it and never send a start event.
    ASSERT_TRUE(p.device.tryTakeBusy());
    exportRange(1, 2, Event::AnafExportError);
    EXPECT_EQ(recorder.kinds(), std::vector<Event>{Event::AnafExportError});
    EXPECT_EQ(recorder.text(0),
              L"Exportul Anaf nu poate fi efectuat! O alta operatiune ruleaza in paralel!");
    // The export leaves the flag it did not take; the test releases it itself.
    EXPECT_TRUE(p.device.isBusy());
    p.device.releaseBusy();
}

TEST_F(ExportAnafTest, APrinterErrorMidwayEndsTheExportAndKeepsTheFilesWritten) {
    makeZReports(3);
    auto& zReports = p.printer.state().reports.zReports;
    // Index 1 is Z 2; Z 1 and Z 3 remain.
    zReports.erase(zReports.begin() + 1);  // the printer has no file for Z 2
    exportRange(1, 3, Event::AnafExportError);

    const unsigned char* data = nullptr;
    unsigned int length = 0;
    // Also refreshes the device's exception string, which the expected text below reuses: the same
    // failure must give the same text.
    ASSERT_FALSE(p.device.IFD11(2, data, length));
    EXPECT_EQ(recorder.kinds(),
              (std::vector<Event>{Event::AnafExportStarted, Event::AnafFileWritten,
                                  Event::AnafExportError}));
    EXPECT_EQ(recorder.text(2), L"Eroare la apelul functiei Anaf_Z_Unic cu indexul: 2\r\n" +
                                    widen(p.device.getExceptionString()));
    // The export stops at Z 2: the file written before stays, and neither Z 3 nor the summary is
    // written.
    EXPECT_EQ(namesIn(folder), (std::set<std::string>{"A4203_KS00000001_12345678_1.p7b"}));
    EXPECT_FALSE(p.device.isBusy());
}

TEST_F(ExportAnafTest, AStaleFileOrLinkIsReplacedAFolderOfThatNameEndsTheExport) {
    makeZReports(2);
    // Longer than the printer's bytes, so a leftover tail would show in the comparison.
    std::ofstream(perZPath(1)) << "an older, longer export of the same Z report";
    const fs::path outside = root / "outside";
    std::ofstream(outside) << "keep";
    // A link under the per-Z name must be replaced by a file and must not write through to its
    // target.
    fs::create_symlink(outside, perZPath(2));
    exportRange(1, 2, Event::AnafExportFinished);
    EXPECT_EQ(contentOf(perZPath(1)), printerFileOf(1));
    EXPECT_FALSE(fs::is_symlink(perZPath(2)));
    EXPECT_EQ(contentOf(perZPath(2)), printerFileOf(2));
    EXPECT_EQ(contentOf(outside), (Bytes{'k', 'e', 'e', 'p'}));

    recorder.events.clear();
    fs::remove(perZPath(2));
    // A non-empty folder under the per-Z name cannot be removed, which ends the export with that
    // path in the message.
    fs::create_directories(perZPath(2) / "inside");
    exportRange(1, 2, Event::AnafExportError);
    EXPECT_EQ(recorder.text(recorder.kinds().size() - 1),
              L"Nu s-a putut sterge fisierul ANAF deja existent: '" + perZText(2) + L" '!");
    EXPECT_TRUE(fs::exists(perZPath(2) / "inside"));
}

TEST_F(ExportAnafTest, AZReportFileThatCannotBeWrittenIsReportedAndTheExportGoesOn) {
    makeZReports(2);
    // Its temporary name is taken by a folder that cannot be removed.
    fs::create_directories(WholeFileWriter::temporaryFor(perZPath(1)) / "inside");
    exportRange(1, 2, Event::AnafExportFinished);
    // Z 1's error comes first, then Z 2 and the summary are written, and the export still
    // finishes.
    EXPECT_EQ(recorder.kinds(),
              (std::vector<Event>{Event::AnafExportStarted, Event::AnafExportError,
                                  Event::AnafFileWritten, Event::AnafFileWritten,
                                  Event::AnafExportFinished}));
    EXPECT_EQ(recorder.text(1), L"Nu s-a putut crea noul fisier ANAF: '" + perZText(1) + L" '!");
    EXPECT_FALSE(fs::exists(perZPath(1)));
    EXPECT_EQ(contentOf(perZPath(2)), printerFileOf(2));
}

TEST_F(ExportAnafTest, AHostileSerialNumberOrFiscalCodeWritesNoFile) {
    makeZReports(1);
    struct Case {
        std::string serial;
        std::string fiscalCode;
        std::wstring error;
    };
    const std::wstring badSerial =
        L"Eroare la citirea numarului serial!\r\n"
        L"Numarul serial contine caractere nepermise in numele fisierelor!";
    const std::wstring badCode =
        L"Eroare la citirea codului fiscal!\r\n"
        L"Codul fiscal contine caractere nepermise in numele fisierelor!";
    const std::vector<Case> cases = {
        {"../../evil", "12345678", badSerial}, {"KS/0001", "12345678", badSerial},
        {"..", "12345678", badSerial},         {"KS\\0001", "12345678", badSerial},
        {"KS00000001", "../1", badCode},       {"KS00000001", "/etc", badCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial + " " + c.fiscalCode);
        p.printer.state().reports.serialNumber = c.serial;
        p.printer.state().reports.fiscalCode = c.fiscalCode;
        recorder.events.clear();
        exportRange(1, 1, Event::AnafExportError);
        EXPECT_EQ(recorder.kinds(),
                  (std::vector<Event>{Event::AnafExportStarted, Event::AnafExportError}));
        EXPECT_EQ(recorder.text(1), c.error);
        EXPECT_TRUE(namesIn(folder).empty());
        // Nothing appeared beside the folder either, so no name escaped it.
        EXPECT_EQ(namesIn(root), (std::set<std::string>{folder.filename().string()}));
    }
    // A refused identity is not kept: the printer's next answer counts.
    p.printer.state().reports.serialNumber = "KS00000001";
    p.printer.state().reports.fiscalCode = "12345678";
    recorder.events.clear();
    exportRange(1, 1, Event::AnafExportFinished);
    EXPECT_TRUE(fs::exists(perZPath(1)));
}

TEST(AnafFileNameTest, OnlyPrintableAsciiWithoutSeparatorsOrParentSteps) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"KS00000001", true},
        {"RO 123-45.6", true},
        {"", true},
        {"a/b", false},
        {"a\\b", false},
        {"..", false},
        {"a..b", false},
        {"a\nb", false},
        {"a\x7f", false},
        {"\xc8\x99", false},
        {std::string("a\0b", 3), false},
        {".a", true},
    };
    for (const auto& [text, safe] : cases) {
        EXPECT_EQ(AnafFileName::isSafePart(text), safe) << text;
    }
    EXPECT_EQ(AnafFileName::perZ("S", "C", 12), L"A4203_S_C_12.p7b");
    // The largest int prints in full in the summary name.
    EXPECT_EQ(AnafFileName::summary("S", "C", 1, 2147483647), L"A4200_S_C_1_2147483647.p7b");
}

TEST(WidePathTest, WideTextBecomesUtf8OrIsRefused) {
    EXPECT_EQ(pathFromWide(L"dosar_ăîșț€").string(),
              "dosar_\xc4\x83\xc3\xae\xc8\x99\xc8\x9b\xe2\x82\xac");
    // Two UTF-16 surrogate units are combined into one four-byte UTF-8 sequence, whatever the
    // width of wchar_t.
    const wchar_t pair[] = {static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), 0};
    EXPECT_EQ(pathFromWide(pair).string(), "\xf0\x9f\x98\x80");
    const wchar_t loneSurrogate[] = {L'a', static_cast<wchar_t>(0xD800), 0};
    // A surrogate without its pair, or a value past the Unicode range, throws filesystem_error
    // instead of giving a path.
    EXPECT_THROW(pathFromWide(loneSurrogate), fs::filesystem_error);
    const wchar_t beyondUnicode[] = {static_cast<wchar_t>(0x110000), 0};
    EXPECT_THROW(pathFromWide(beyondUnicode), fs::filesystem_error);
}

}  // namespace
