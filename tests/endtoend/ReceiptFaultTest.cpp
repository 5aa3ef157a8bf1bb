// Receipt files through the library's folder watch, over a real serial line to
// the emulator, with the line or the printer failing at each step of a
// receipt, and the watch started again afterwards: a file is printed once or
// not at all, and its answer says what the printer did.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "commands/FiscalDevice.h"
#include "device/CFG.h"
#include "device/CommandEngine.h"
#include "device/SerialChannel.h"
#include "emulator/FaultLine.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/PtyEmulatorServer.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"
#include "intake/FileDescriptor.h"
#include "intake/PrintedFileJournal.h"
#include "intake/PrintedReceiptNote.h"
#include "intake/ReceiptFile.h"
#include "intake/SqliteConnection.h"
#include "receipts/DirectoryProcessor.h"
#include "receipts/FileProcessor.h"
#include "receipts/ReceiptFiscal.h"
#include "support/EmulatedPrinter.h"
#include "support/EmulatorProcess.h"
#include "support/ReceiptFiles.h"
#include "support/ReceiptFolder.h"
#include "support/RecordFaults.h"
#include "support/RefusedSystemReads.h"

namespace {

using namespace receipt_test;
using emulator::JournalEntry;
using Event = EProcessingEvent;

// Two sales, a subtotal and two payments: every step of a receipt is a
// command of its own on the line.
const std::string kReceipt =
    "S^Paine^250^1000^buc^A^1\r\nS^Lapte^500^1000^l^A^1\r\nST^\r\nP^2^300\r\nP^1^450\r\n";
constexpr int kPauseMs = 2500;

// The library's printer port.
void setPort(const std::string& port) {
    std::strncpy(CFG::SERIAL_PORT, port.c_str(), sizeof CFG::SERIAL_PORT - 1);
    CFG::SERIAL_PORT[sizeof CFG::SERIAL_PORT - 1] = '\0';
}

// The printer, served on a pseudo-terminal in this process or by the
// kastra-emulator program, and the library's printer object on the line.
class LineRig {
  public:
    explicit LineRig(bool program, const std::string& serial = "KS00000001") {
        CFG::resetToDefaults();
        CFG::SERIAL_READ_TIMEOUT_PING = 200;
        CFG::SERIAL_READ_TIMEOUT_DEFAULT = 600;
        CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL = 3;
        std::string path;
        if (program) {
            process_ =
                std::make_unique<EmulatorProcess>(std::vector<std::string>{"--print-line-ms", "0"});
            path = process_->path();
        } else {
            emulator::installReceiptCommands(printer_);
            emulator::installReportCommands(printer_);
            printer_.state().reports.serialNumber = serial;
            server_ = std::make_unique<emulator::PtyEmulatorServer>(printer_);
            server_->start();
            path = server_->path();
        }
        port_ = path;
        setPort(path);
        newHost();
    }
    ~LineRig() {
        device_.reset();
        engine_.reset();
        if (server_) {
            server_->stop();
        }
        CFG::resetToDefaults();
    }
    LineRig(const LineRig&) = delete;
    LineRig& operator=(const LineRig&) = delete;

    FiscalDevice& device() { return *device_; }
    // The printer object of a host started anew, its port opened anew.
    FiscalDevice& newHost() {
        device_.reset();
        engine_ =
            std::make_unique<CommandEngine>(DeviceCommunicator(std::make_unique<SerialChannel>()));
        device_ = std::make_unique<FiscalDevice>(*engine_);
        return *device_;
    }
    // The pseudo-terminal the printer is served on.
    const std::string& port() const { return port_; }
    // The printer's line goes down for good, as a cable pulled out
    // (in-process only). Its pseudo-terminal is held open meanwhile: its
    // name goes, but its number is not given to another test's printer,
    // whose port this test's watch, still asking by that name, would take.
    void unplug() {
        unplugged_.reset(::open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        server_->stop();
    }
    bool inject(const std::string& line) {
        if (line.empty()) {
            return true;
        }
        if (process_) {
            return process_->tell(line).find("took") != std::string::npos;
        }
        // As the program takes it: the faults not used yet forgotten.
        if (line == "clear") {
            printer_.clearFaults();
            return true;
        }
        std::string error;
        const auto fault = emulator::FaultLine::parse(line, error);
        if (fault) {
            printer_.inject(*fault);
        }
        return fault.has_value();
    }
    // Fiscal receipts closed, as the printer counts them.
    long fiscalReceipts() {
        waitUntilAnswering();
        LastAndTotalReceiptNumRes numbers{};
        return device_->IFD81(numbers) ? static_cast<long>(numbers.TotalReceiptCounter) : -1;
    }
    // Commands the printer received with this byte (in-process only).
    std::size_t received(unsigned char byte) {
        std::size_t count = 0;
        for (const auto& command : printer_.receivedCommands()) {
            count += command.command == byte;
        }
        return count;
    }
    std::vector<JournalEntry> journal() { return printer_.state().receipt.journal; }
    // After a pause: the printer answers again.
    void waitUntilAnswering() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!device_->WaitForDeviceReady() && std::chrono::steady_clock::now() < end) {
        }
    }

  private:
    std::string port_;
    emulator::PrinterEmulator printer_;
    std::unique_ptr<emulator::PtyEmulatorServer> server_;
    FileDescriptor unplugged_;
    std::unique_ptr<EmulatorProcess> process_;
    std::unique_ptr<CommandEngine> engine_;
    std::unique_ptr<FiscalDevice> device_;
};

class ReceiptFaultTest : public ::testing::Test {
  public:
    // One watch from start to the event of the file named, then stopped.
    // Nothing to wait for when the file is gone.
    std::vector<EventLog::Entry> watchOnce(LineRig& rig, const std::string& name,
                                           WatchOptions options = quickOptions()) {
        EventLog log;
        options.journalFile = journal;
        if (!options.removeFile) {
            options.removeFile = removeFile;
        }
        DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers), {},
                                   options);
        const wchar_t* message = nullptr;
        const char *a = "", *b = "", *c = "";
        EXPECT_TRUE(watcher.start(message, a, b, c)) << (message ? narrow(message) : "");
        if (fs::exists(fs::symlink_status(in / name))) {
            // Started, then the file's own event.
            EXPECT_TRUE(log.waitForCount(2));
        } else {
            EXPECT_TRUE(log.waitFor(Event::MonitoringStarted));
        }
        watcher.stop();
        return log.entries();
    }
    // One watch from start until count events came, then stopped.
    std::vector<EventLog::Entry> watchUntil(LineRig& rig, std::size_t count,
                                            WatchOptions options = quickOptions()) {
        EventLog log;
        options.journalFile = journal;
        DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers), {},
                                   options);
        EXPECT_TRUE(start(watcher));
        EXPECT_TRUE(log.waitForCount(count));
        watcher.stop();
        return log.entries();
    }
    // The error of one file handed over as IRP4 hands it, which must fail.
    std::string singleFileError(LineRig& rig, const std::wstring& path) {
        FileProcessor processor(rig.device(), wide(answers), journal);
        std::string error, ascii, hex, info;
        EXPECT_FALSE(processor.LoadReceiptFromFile(path.c_str(), error, ascii, hex, info));
        return error;
    }
    // A watch of `in` on the record of the test, not started.
    std::unique_ptr<DirectoryProcessor> watching(FiscalDevice& device) {
        WatchOptions options = quickOptions();
        options.journalFile = journal;
        return std::make_unique<DirectoryProcessor>(device, EventLog::callback, wide(in),
                                                    wide(answers),
                                                    DirectoryProcessor::WatchFactory{}, options);
    }
    // The text of a refused start; empty when the watch started (and was
    // stopped again).
    std::string startRefusal(LineRig& rig) {
        WatchOptions options = quickOptions();
        options.journalFile = journal;
        DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers), {},
                                   options);
        const wchar_t* message = nullptr;
        const char *a = "", *b = "", *c = "";
        if (watcher.start(message, a, b, c)) {
            watcher.stop();
            return {};
        }
        return message != nullptr ? narrow(message) : "?";
    }
    // A printed file that cannot be removed stays in the folder.
    static bool refuseRemoval(const fs::path&) {
        errno = EACCES;
        return false;
    }
    static bool start(DirectoryProcessor& watcher) {
        const wchar_t* message = nullptr;
        const char *a = "", *b = "", *c = "";
        return watcher.start(message, a, b, c);
    }
    static WatchOptions quickOptions() {
        WatchOptions options;
        options.settleTime = std::chrono::milliseconds(0);
        return options;
    }
    static std::string narrow(const std::wstring& text) {
        std::string bytes;
        for (wchar_t c : text) {
            bytes += static_cast<char>(c);
        }
        return bytes;
    }
    std::string answer(const std::string& name) { return readFile(answers / name); }

    TempFolder temp;
    fs::path in = temp.make("in");
    fs::path answers = temp.make("answers");
    fs::path journal = temp.root() / "state" / "printed";
    std::function<bool(const fs::path&)> removeFile;
};

// What the first watch must have answered and done, and what stands after a
// second one.
struct FaultRow {
    const char* what;
    std::string fault;        // a fault line of the emulator
    const char* firstAnswer;  // the start of the first answer
    const char* firstNote;    // a line the first answer holds
    bool fileStays;           // the file is still there after the first watch
    const char* finalNote;    // a line the answer holds after the second watch
};

const std::vector<FaultRow> kFaultRows = {
    {"answer of the opening lost", "drop on 30", "BONOK = 0", "Timeout!\r\nBonul a fost anulat!",
     true, ""},
    {"answer of a sale lost", "drop on 31 at 2", "BONOK = 0", "Timeout!\r\nBonul a fost anulat!",
     true, ""},
    {"answer of the subtotal lost", "drop on 33", "BONOK = 0", "Timeout!\r\nBonul a fost anulat!",
     true, ""},
    {"answer of the first payment lost", "drop on 35", "BONOK = 0",
     "Timeout!\r\nBonul a fost anulat!", true, ""},
    {"answer of the last payment lost", "drop on 35 at 2", "BONOK = 0",
     "Timeout!\r\nBonul a fost anulat!", true, ""},
    {"answer of the close lost", "drop on 38", "BONOK = 1",
     "Confirmarea casei de marcat s-a pierdut, dar bonul a fost tiparit. Bon nr. 1", false,
     "Confirmarea casei de marcat s-a pierdut"},
    {"printer silent in the middle of the receipt", "pause 2500 on 31 at 2", "BONOK = 0",
     "Nu se stie daca bonul a fost tiparit", true, ""},
    {"printer silent at the close", "pause 2500 on 38", "BONOK = 0",
     "Nu se stie daca bonul a fost tiparit", true,
     "Atentie: fisierul a fost deja tiparit si nu se tipareste din nou. Confirmarea casei de "
     "marcat s-a pierdut"},
};

void checkFaultRow(LineRig& rig, const FaultRow& row,
                   const std::function<std::vector<EventLog::Entry>()>& watch,
                   const std::function<std::string()>& answer, const fs::path& file) {
    SCOPED_TRACE(row.what);
    ASSERT_TRUE(rig.inject(row.fault)) << row.fault;
    watch();
    const std::string first = answer();
    EXPECT_EQ(first.rfind(row.firstAnswer, 0), 0u) << first;
    EXPECT_NE(first.find(row.firstNote), std::string::npos) << first;
    EXPECT_EQ(fs::exists(file), row.fileStays);

    // The watch starts again once the printer answers again, as after a
    // restart of the host.
    rig.waitUntilAnswering();
    watch();
    const std::string final = answer();
    EXPECT_EQ(final.rfind("BONOK = 1\r\n", 0), 0u) << final;
    EXPECT_NE(final.find(row.finalNote), std::string::npos) << final;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(rig.fiscalReceipts(), 1) << "the file's receipt, printed once";
}

// A test's name from its row's words: their letters and digits.
template <class Row>
std::string rowName(const ::testing::TestParamInfo<Row>& row) {
    std::string name;
    for (const char* c = row.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) {
            name += *c;
        }
    }
    return name;
}

class LineFaultTest : public ReceiptFaultTest, public ::testing::WithParamInterface<FaultRow> {};

TEST_P(LineFaultTest, PrintsTheFileOnceAndAnswersWhatThePrinterDid) {
    const FaultRow& row = GetParam();
    LineRig rig(false);
    writeFile(in / "bon.txt", kReceipt);
    checkFaultRow(
        rig, row, [&] { return watchOnce(rig, "bon.txt"); }, [&] { return answer("bon.txt"); },
        in / "bon.txt");
    std::size_t fiscal = 0;
    for (const JournalEntry& entry : rig.journal()) {
        if (entry.kind == JournalEntry::Kind::Fiscal) {
            ++fiscal;
            EXPECT_EQ(entry.lines.size(), 2u) << "the whole receipt";
        }
    }
    EXPECT_EQ(fiscal, 1u);
}

INSTANTIATE_TEST_SUITE_P(Rows, LineFaultTest, ::testing::ValuesIn(kFaultRows), rowName<FaultRow>);

// Without a restart: the watch asks the printer again while it runs, and the
// answer changes from "not known" to what the printer did.
TEST_F(ReceiptFaultTest, AnUnknownOutcomeIsAnsweredOnceThePrinterAnswersAgain) {
    LineRig rig(false);
    writeFile(in / "bon.txt", kReceipt);
    ASSERT_TRUE(rig.inject("pause 2500 on 38"));
    EventLog log;
    const auto watcher = watching(rig.device());
    ASSERT_TRUE(start(*watcher));
    ASSERT_TRUE(log.waitFor(Event::FileFailed));
    EXPECT_NE(answer("bon.txt").find("Nu se stie daca bonul a fost tiparit"), std::string::npos);
    const bool answered = log.waitFor(Event::FileProcessed);
    watcher->stop();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answer("bon.txt").rfind("BONOK = 1\r\nAtentie: fisierul a fost deja tiparit", 0), 0u)
        << answer("bon.txt");
    EXPECT_FALSE(fs::exists(in / "bon.txt"));
    EXPECT_EQ(rig.fiscalReceipts(), 1);
}

// A host that hands the file over itself (the application, through IRP4) and
// writes answers of its own finds the line of the library's answer in the
// info text.
TEST_F(ReceiptFaultTest, TheInfoTextCarriesTheLineOfTheAnswer) {
    LineRig rig(false);
    writeFile(in / "bon.txt", kReceipt);
    ASSERT_TRUE(rig.inject("drop on 38"));
    FileProcessor processor(rig.device(), wide(answers), journal);
    const std::wstring path = wide(in / "bon.txt");
    std::string error, ascii, hex, info;
    ASSERT_TRUE(processor.LoadReceiptFromFile(path.c_str(), error, ascii, hex, info)) << error;
    const std::string note = PrintedReceiptNote::findIn(info);
    EXPECT_EQ(note.rfind(PrintedReceiptNote::kConfirmationLost, 0), 0u) << info;
    EXPECT_EQ(answer("bon.txt"), "BONOK = 1\r\n" + note + "\r\n");

    // The file is still there (the host moves it later): not printed again.
    rig.waitUntilAnswering();
    ASSERT_TRUE(processor.LoadReceiptFromFile(path.c_str(), error, ascii, hex, info)) << error;
    const std::string again = PrintedReceiptNote::findIn(info);
    EXPECT_EQ(again, std::string(PrintedReceiptNote::kPrintedEarlier) + " " + note) << info;
    EXPECT_EQ(answer("bon.txt"), "BONOK = 1\r\n" + again + "\r\n");
    EXPECT_EQ(rig.fiscalReceipts(), 1);
}

TEST_F(ReceiptFaultTest, TheEmulatorProgramLosingTheCloseAnswerStillPrintsOnce) {
    LineRig rig(true);
    writeFile(in / "bon.txt", kReceipt);
    checkFaultRow(
        rig, kFaultRows[5], [&] { return watchOnce(rig, "bon.txt"); },
        [&] { return answer("bon.txt"); }, in / "bon.txt");
}

bool hasEvent(const std::vector<EventLog::Entry>& events, Event kind, const std::wstring& part) {
    for (const auto& [event, text] : events) {
        if (event == kind && text.find(part) != std::wstring::npos) {
            return true;
        }
    }
    return false;
}

// What the folder and its files do to the watch, a row each.
TEST_F(ReceiptFaultTest, FolderFaultsNeverPrintTwiceAndAlwaysTellTheHost) {
    struct Row {
        const char* what;
        std::function<void(ReceiptFaultTest&)> prepare;
        const char* file;  // written with kReceipt unless prepared otherwise
        std::size_t fiscal;
        std::function<void(ReceiptFaultTest&, const std::vector<EventLog::Entry>&)> check;
    };
    const std::vector<Row> rows = {
        {"a file that cannot be removed", [](ReceiptFaultTest& t) { t.removeFile = refuseRemoval; },
         "bon.txt", 1,
         [](ReceiptFaultTest& t, const std::vector<EventLog::Entry>& first) {
             EXPECT_TRUE(hasEvent(first, Event::FileDeleteFailed, L"EROARE STERGERE"));
             EXPECT_TRUE(fs::exists(t.in / "bon.txt"));
         }},
        {"an answer folder that cannot be written",
         [](ReceiptFaultTest& t) {
             fs::remove(t.answers);
             writeFile(t.answers, "");  // a plain file where the folder was
         },
         "bon.txt", 1,
         [](ReceiptFaultTest& t, const std::vector<EventLog::Entry>& first) {
             EXPECT_TRUE(hasEvent(first, Event::FileProcessed, L"Procesare: OK"));
             EXPECT_TRUE(hasEvent(first, Event::FileDeleteFailed, L"EROARE RASPUNS"));
             EXPECT_TRUE(hasEvent(first, Event::FileDeleteFailed, L"Cod eroare: 20"));
             // Kept until its answer can be written.
             EXPECT_TRUE(fs::exists(t.in / "bon.txt"));
         }},
        {"a link to a receipt elsewhere",
         [](ReceiptFaultTest& t) {
             writeFile(t.temp.root() / "secret.txt", kReceipt);
             fs::create_symlink(t.temp.root() / "secret.txt", t.in / "link.txt");
         },
         "z.txt", 1,
         [](ReceiptFaultTest& t, const std::vector<EventLog::Entry>& first) {
             EXPECT_FALSE(hasEvent(first, Event::FileFailed, L"link.txt"));
             EXPECT_FALSE(hasEvent(first, Event::FileProcessed, L"link.txt"));
             EXPECT_TRUE(fs::is_symlink(t.in / "link.txt"));
             EXPECT_FALSE(fs::exists(t.answers / "link.txt"));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folders;
        in = folders.make("in");
        answers = folders.make("answers");
        journal = folders.root() / "state" / "printed";
        removeFile = {};
        LineRig rig(false);
        row.prepare(*this);
        writeFile(in / row.file, kReceipt);
        const auto first = watchOnce(rig, row.file);
        row.check(*this, first);
        // Started again: nothing prints a second time.
        const auto second = watchOnce(rig, row.file);
        EXPECT_EQ(rig.fiscalReceipts(), static_cast<long>(row.fiscal));
        if (fs::exists(in / row.file)) {
            EXPECT_TRUE(hasEvent(second, Event::FileProcessed, L"AVERTISMENT"));
            if (fs::is_directory(answers)) {
                EXPECT_EQ(
                    answer(row.file).rfind("BONOK = 1\r\nAtentie: fisierul a fost deja tiparit", 0),
                    0u);
            }
        }
    }
}

TEST_F(ReceiptFaultTest, AFileStillOpenForWritingWaitsForItsWriter) {
    LineRig rig(false);
    WatchOptions options = quickOptions();
    options.settleTime = std::chrono::milliseconds(300);
    options.journalFile = journal;
    const int writer = ::open((in / "bon.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(writer, 0);
    const std::string firstPart = "S^Paine^250^1000^buc^A^1\r\nS^Lapte^500^1000^l^A^1\r\n";
    ASSERT_EQ(::write(writer, firstPart.data(), firstPart.size()),
              static_cast<ssize_t>(firstPart.size()));

    EventLog log;
    DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers), {},
                               options);
    ASSERT_TRUE(start(watcher));
    ASSERT_TRUE(log.waitFor(Event::MonitoringStarted));
    // Well past the settling time, with the writer still there.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(rig.received(0x30), 0u) << "nothing of a half-written file is printed";
    const std::string rest = "P^1^750\r\n";
    ASSERT_EQ(::write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ::close(writer);
    ASSERT_TRUE(log.waitFor(Event::FileProcessed));
    watcher.stop();
    const auto journalEntries = rig.journal();
    ASSERT_EQ(journalEntries.size(), 1u);
    EXPECT_EQ(journalEntries[0].lines.size(), 2u);
    EXPECT_DOUBLE_EQ(journalEntries[0].payments.at('0'), 7.5);
}

TEST_F(ReceiptFaultTest, AnAnswerFolderAtOrInsideTheWatchedFolderIsRefusedAtStart) {
    LineRig rig(false);
    for (const fs::path& answerFolder : {in, in / ".", in / "raspunsuri"}) {
        SCOPED_TRACE(answerFolder.string());
        DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answerFolder),
                                   {}, quickOptions());
        const wchar_t* message = nullptr;
        const char *a = "", *b = "", *c = "";
        EXPECT_FALSE(watcher.start(message, a, b, c));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(narrow(message).rfind("Procesarea nu poate incepe! Directorul de raspuns '", 0),
                  0u)
            << narrow(message);
        EXPECT_FALSE(watcher.running());
    }
    // A sibling whose name merely starts the same is no folder inside.
    DirectoryProcessor sibling(rig.device(), EventLog::callback, wide(in),
                               wide(fs::path(in.string() + "-raspuns")), {}, quickOptions());
    const wchar_t* message = nullptr;
    const char *a = "", *b = "", *c = "";
    EXPECT_TRUE(sibling.start(message, a, b, c));
    sibling.stop();
}

// Lines the printer would refuse are refused before anything is sent, and a
// non-fiscal receipt failing halfway is closed.
TEST_F(ReceiptFaultTest, RefusedLinesSendNothingAndAFailedNonFiscalReceiptIsClosed) {
    struct Row {
        const char* what;
        const char* name;
        std::string text;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"a TAB in a text line", "nf_tab.txt", "TL^Multumim\tpentru cumparaturi\r\n",
         "caracter nepermis"},
        {"a ';' in an article name", "semicolon.txt", "S^Pai;ne^250^1000^buc^A^1\r\nP^1^250\r\n",
         "caracter nepermis"},
        {"a control character in an article name", "control.txt",
         "S^Pai\x01ne^250^1000^buc^A^1\r\nP^1^250\r\n", "caracter nepermis"},
        {"a grave accent in an article name", "grave.txt",
         "S^Pai`ne^250^1000^buc^A^1\r\nP^1^250\r\n", "caracter nepermis"},
        {"a grave accent in an article unit", "grave_unit.txt",
         "S^Paine^250^1000^b`c^A^1\r\nP^1^250\r\n", "caracter nepermis"},
        {"a grave accent in a FiscalNet article name", "grave_fiscalnet.txt",
         "S,1,______,_,__;Pai`ne;2.5;1;0;;A;;;buc\r\nT,1,______,_,__;0;2.5\r\n",
         "caracter nepermis"},
        {"only the customer's fiscal code", "cui.txt", "CF^12345678\r\n",
         "doar codul fiscal al clientului"},
    };
    LineRig rig(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        writeFile(in / row.name, row.text);
        const auto events = watchOnce(rig, row.name);
        const std::string text = answer(row.name);
        EXPECT_EQ(text.rfind("BONOK = 0", 0), 0u) << text;
        EXPECT_NE(text.find(row.error), std::string::npos) << text;
        EXPECT_EQ(readFile(in / row.name), row.text) << "the refused file stays whole";
        fs::remove(in / row.name);
    }
    EXPECT_EQ(rig.received(0x30) + rig.received(0x2E) + rig.received(0x31), 0u);

    // The printer refuses the second text line of a non-fiscal receipt.
    ASSERT_TRUE(rig.inject("status 31 30 on 37 at 2"));
    writeFile(in / "nf_two.txt", "TL^Unu\r\nTL^Doi\r\n");
    watchOnce(rig, "nf_two.txt");
    EXPECT_NE(answer("nf_two.txt").find("Bonul nefiscal a fost inchis."), std::string::npos)
        << answer("nf_two.txt");
    fs::remove(in / "nf_two.txt");
    writeFile(in / "nf_next.txt", "TL^Urmatorul\r\n");
    watchOnce(rig, "nf_next.txt");
    EXPECT_EQ(answer("nf_next.txt"), "BONOK = 1\r\n");
}

// A record of printed files that cannot be kept: the watch does not start and
// a file handed over is refused untouched, each time with the record's path
// and the system's words, and left unanswered: without the record's answer
// it may have printed, and "not printed" could make it print twice.
TEST_F(ReceiptFaultTest, ARecordThatCannotBeKeptTakesNoFile) {
    struct Row {
        const char* what;
        std::function<void(const fs::path& record)> prepare;
        const char* systemText;
        bool needsNonRoot;
    };
    const std::vector<Row> rows = {
        {"its folder cannot be created",
         [](const fs::path& record) {
             fs::create_directories(record.parent_path().parent_path().parent_path());
             writeFile(record.parent_path().parent_path(), "");
         },
         "Not a directory", false},
        {"its folder is writable by others",
         [](const fs::path& record) {
             fs::create_directories(record.parent_path());
             fs::permissions(record.parent_path(), fs::perms::all);
         },
         "il pot scrie si altii", false},
        {"its folder is read-only",
         [](const fs::path& record) {
             fs::create_directories(record.parent_path());
             fs::permissions(record.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
         },
         "Permission denied", true},
        {"the record is a folder", [](const fs::path& record) { fs::create_directories(record); },
         "Is a directory", false},
        {"the record is a link",
         [](const fs::path& record) {
             fs::create_directories(record.parent_path());
             writeFile(record.parent_path() / "elsewhere", "");
             fs::create_symlink(record.parent_path() / "elsewhere", record);
         },
         "Too many levels of symbolic links", false},
        {"its database is a link",
         [](const fs::path& record) {
             fs::create_directories(record.parent_path());
             fs::create_symlink(record.parent_path() / "elsewhere",
                                fs::path(record.string() + ".db"));
         },
         "Too many levels of symbolic links", false},
        {"its database is no database",
         [](const fs::path& record) {
             fs::create_directories(record.parent_path());
             writeFile(record.string() + ".db", "\x01\x02 no database, whatever it once was");
         },
         "nu a fost modificat", false},
    };
    LineRig rig(false);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsNonRoot && ::geteuid() == 0) {
            continue;  // the superuser writes into any folder
        }
        TempFolder folders;
        in = folders.make("in");
        answers = folders.make("answers");
        journal = folders.root() / "state" / "kastra" / "printed";
        row.prepare(journal);
        writeFile(in / "bon.txt", kReceipt);

        const std::string refusal = startRefusal(rig);
        EXPECT_EQ(refusal.rfind("Procesarea nu poate incepe! Registrul bonurilor tiparite", 0), 0u)
            << refusal;
        EXPECT_NE(refusal.find((folders.root() / "state").string()), std::string::npos) << refusal;
        EXPECT_NE(refusal.find(row.systemText), std::string::npos) << refusal;

        FileProcessor processor(rig.device(), wide(answers), journal);
        const std::wstring path = wide(in / "bon.txt");
        std::string error, ascii, hex, info;
        EXPECT_FALSE(processor.LoadReceiptFromFile(path.c_str(), error, ascii, hex, info));
        EXPECT_NE(error.find(row.systemText), std::string::npos) << error;
        EXPECT_EQ(error.rfind("Bonul nu a fost tiparit: registrul bonurilor tiparite nu poate "
                              "spune daca fisierul a fost deja tiparit.",
                              0),
                  0u)
            << error;
        EXPECT_EQ(processor.outcome(), FileProcessor::Outcome::Untold);
        EXPECT_FALSE(fs::exists(answers / "bon.txt"));
        EXPECT_EQ(readFile(in / "bon.txt"), kReceipt);
    }
    EXPECT_EQ(rig.received(0x30), 0u) << "no receipt opened";
}

// The record went bad after the watch checked it: a record that cannot be
// read stops the receipt at the look, one that takes no write stops it when
// its flight cannot be written; either way before it opens.
TEST_F(ReceiptFaultTest, NoReceiptOpensWithoutItsFlightOnRecord) {
    struct Row {
        const char* what;
        bool unreadable;  // a folder where the record should be, else no write taken
        const char* refusal;
    };
    const Row rows[] = {
        {"the record cannot be read", true, "Bonul nu a fost tiparit"},
        {"the record takes no write", false, "Bonul nu a fost trimis"},
    };
    LineRig rig(false);
    FailingDisk disk;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder place;
        journal = place.root() / "state" / "printed";
        if (row.unreadable) {
            fs::create_directories(journal);
        } else {
            ASSERT_TRUE(PrintedFileJournal(journal).check());
            disk.failWrites(journal.string() + ".db");
        }
        writeFile(in / "bon.txt", kReceipt);
        FileProcessor processor(rig.device(), wide(answers), journal);
        int readError = 0;
        const auto file = ReceiptFile::read(in / "bon.txt", readError);
        const std::wstring path = wide(in / "bon.txt");
        std::string error, ascii, hex, info;
        EXPECT_FALSE(
            processor.LoadReceiptFromFile(path.c_str(), file, readError, error, ascii, hex, info));
        EXPECT_EQ(error.rfind(row.refusal, 0), 0u) << error;
        EXPECT_NE(error.find(journal.string()), std::string::npos) << error;
    }
    EXPECT_EQ(rig.received(0x30), 0u) << "the receipt never opened";
}

// A record that was damaged (a disk that lost part of it): nothing is
// taken, and the record is left as it was for whoever looks into it; a
// printed file it knew is never printed again unguarded.
TEST_F(ReceiptFaultTest, ADamagedRecordIsRefusedAndLeftAsItIs) {
    LineRig rig(false);
    removeFile = refuseRemoval;
    writeFile(in / "bon.txt", kReceipt);
    watchOnce(rig, "bon.txt");
    const fs::path database = journal.string() + ".db";
    std::string bytes = readFile(database);
    ASSERT_GT(bytes.size(), 100u);
    bytes.replace(0, 16, "no database here");
    writeFile(database, bytes);
    const std::string refusal = startRefusal(rig);
    EXPECT_NE(refusal.find(database.string()), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("nu a fost modificat"), std::string::npos) << refusal;
    EXPECT_EQ(readFile(database), bytes);
    EXPECT_EQ(rig.fiscalReceipts(), 1);
}

// A printed file kept in the watched folder (its removal refused), and a new
// file, while the record cannot tell whether they printed (a read of the
// index its looks go through failing): each is told as a failed file, and
// none is answered: the printed file's answer stays as its print left it,
// and the new file has none. The watch takes them again while it runs, and
// once the record reads, the printed file is answered as printed and the
// new one prints.
TEST_F(ReceiptFaultTest, TheWatchAnswersNothingWhileItsRecordCannotTell) {
    LineRig rig(false);
    FailingDisk disk;
    removeFile = refuseRemoval;
    const fs::path database = journal.string() + ".db";
    writeFile(in / "bon1.txt", kReceipt);
    watchOnce(rig, "bon1.txt");
    const std::string answered = answer("bon1.txt");
    ASSERT_EQ(answered.rfind("BONOK = 1", 0), 0u) << answered;
    writeFile(in / "new.txt", kReceipt);
    const std::int64_t index = rootPageOf(database, "printed_by_identity").offset;

    EventLog log;
    WatchOptions options = quickOptions();
    options.journalFile = journal;
    // The first look of each file: another program's write sends it to the
    // disk, where the read fails.
    int failing = 2;
    options.beforeRead = [&](const fs::path&) {
        if (failing > 0) {
            --failing;
            EXPECT_TRUE(PrintedFileJournal(journal).check());
            disk.failRead(database, index);
        }
    };
    DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers), {},
                               options);
    ASSERT_TRUE(start(watcher));
    // Started, then both files failed.
    ASSERT_TRUE(log.waitForCount(3));
    const std::vector<EventLog::Entry> failed = log.entries();
    for (std::size_t i = 1; i < 3; ++i) {
        const auto& [event, text] = failed[i];
        EXPECT_EQ(event, Event::FileFailed);
        EXPECT_NE(
            narrow(text).find("nu poate fi citit: " + database.string() + ": Input/output error"),
            std::string::npos)
            << narrow(text);
    }
    EXPECT_EQ(answer("bon1.txt"), answered);
    EXPECT_FALSE(fs::exists(answers / "new.txt"));
    EXPECT_EQ(rig.fiscalReceipts(), 1);

    // Tried again by the same watch: the printed file is answered as such
    // and removed, the new one prints.
    EXPECT_TRUE(log.waitForCount(5));
    watcher.stop();
    EXPECT_EQ(answer("bon1.txt").rfind("BONOK = 1", 0), 0u) << answer("bon1.txt");
    EXPECT_EQ(answer("new.txt").rfind("BONOK = 1", 0), 0u) << answer("new.txt");
    EXPECT_FALSE(fs::exists(in / "bon1.txt"));
    EXPECT_FALSE(fs::exists(in / "new.txt"));
    EXPECT_EQ(rig.fiscalReceipts(), 2);
}

// Two tills, each with its printer, sharing one record: till A's receipt in
// flight is settled by till A against its own printer, never by till B.
TEST_F(ReceiptFaultTest, TwoPrintersSharingARecordEachSettleOnlyTheirOwnReceipt) {
    EmulatedPrinter tillA, tillB;
    for (EmulatedPrinter* till : {&tillA, &tillB}) {
        emulator::installReceiptCommands(till->printer);
        emulator::installReportCommands(till->printer);
    }
    tillA.printer.state().reports.serialNumber = "KSA0000001";
    tillB.printer.state().reports.serialNumber = "KSB0000002";
    const auto fiscal = [](EmulatedPrinter& till) {
        LastAndTotalReceiptNumRes numbers{};
        return till.device.IFD81(numbers) ? static_cast<long>(numbers.TotalReceiptCounter) : -1;
    };
    const auto watch = [&](EmulatedPrinter& till, const fs::path& folder, const std::string& name) {
        EventLog log;
        WatchOptions options = quickOptions();
        options.journalFile = journal;
        DirectoryProcessor watcher(till.device, EventLog::callback, wide(folder), wide(answers), {},
                                   options);
        ASSERT_TRUE(start(watcher));
        ASSERT_TRUE(log.waitForCount(2)) << name;
        watcher.stop();
    };
    // Till A sent its receipt and went down before it heard the close.
    const fs::path inB = temp.make("inB");
    writeFile(in / "a.txt", kReceipt);
    writeFile(inB / "b.txt", kReceipt);
    std::string error, ascii, hex, info;
    Receipt::Counters before;
    ASSERT_TRUE(ReceiptFiscal(tillA.device).ReadCountersNow(before, error)) << error;
    ASSERT_TRUE(
        ReceiptFiscal(tillA.device).LoadReceiptFromBytes(kReceipt, error, ascii, hex, info));
    int readError = 0;
    const auto fileA = ReceiptFile::read(in / "a.txt", readError);
    ASSERT_TRUE(fileA);
    PrintedFileJournal record(journal);
    ASSERT_TRUE(record.beginFlight({fileA->identity(), before, "KSA0000001"}));

    watch(tillB, inB, "b.txt");
    EXPECT_EQ(fiscal(tillB), 1);
    EXPECT_TRUE(record.flight("KSA0000001").value) << "till A's receipt is not till B's to settle";

    watch(tillA, in, "a.txt");
    EXPECT_EQ(answer("a.txt").rfind("BONOK = 1\r\n", 0), 0u) << answer("a.txt");
    EXPECT_NE(answer("a.txt").find(PrintedReceiptNote::kConfirmationLost), std::string::npos)
        << answer("a.txt");
    EXPECT_EQ(fiscal(tillA), 1) << "printed once";
    EXPECT_FALSE(fs::exists(in / "a.txt"));
}

// A host handing new files one by one, one process, while the disk refuses
// every read of a leaf of entries in the middle of its record: the look for
// gone files meets the leaf again and again, and every file prints once, is
// answered and recorded; the record is never taken for damaged.
TEST_F(ReceiptFaultTest, ALeafTheDiskRefusesStopsNoFileOfAHost) {
    LineRig rig(false);
    const fs::path database = journal.string() + ".db";
    ASSERT_NO_FATAL_FAILURE(fillRecord(journal, 120));
    const LeafOf leaf = leafOf(database, "printed", 1);
    const RefusedSystemReads refused(database, leaf.page.offset, leaf.page.pageSize);
    FileProcessor processor(rig.device(), wide(answers), journal);
    std::vector<PrintedFileJournal::FileIdentity> files;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "bon" + std::to_string(i) + ".txt";
        writeFile(in / name, kReceipt);
        std::string error, ascii, hex, info;
        const auto file = PrintedFileJournal::fingerprint(in / name, error);
        ASSERT_TRUE(file) << error;
        files.push_back(*file);
        const std::wstring path = wide(in / name);
        EXPECT_TRUE(processor.LoadReceiptFromFile(path.c_str(), error, ascii, hex, info))
            << name << ": " << error;
        EXPECT_EQ(answer(name).rfind("BONOK = 1", 0), 0u) << answer(name);
    }
    EXPECT_GT(RefusedSystemReads::refused(), 0) << "the look for gone files met the leaf";
    EXPECT_EQ(rig.fiscalReceipts(), 10);
    EXPECT_FALSE(fs::exists(PrintedFileJournal::damageMark(database)));
    PrintedFileJournal record(journal);
    for (const PrintedFileJournal::FileIdentity& file : files) {
        EXPECT_TRUE(record.findPrinted(file).printed) << file.path << record.lastError();
    }
}

// A receipt the printer closed while its answer was lost, settled at the
// next file: when the record does not take it as printed, nothing else is
// sent, or its file, found nowhere on record, would print again.
TEST_F(ReceiptFaultTest, ASettledReceiptTheRecordDoesNotTakeStopsTheNext) {
    LineRig rig(false);
    writeFile(in / "a.txt", kReceipt);
    std::string error, ascii, hex, info;
    Receipt::Counters before;
    ASSERT_TRUE(ReceiptFiscal(rig.device()).ReadCountersNow(before, error)) << error;
    ASSERT_TRUE(
        ReceiptFiscal(rig.device()).LoadReceiptFromBytes(kReceipt, error, ascii, hex, info));
    int readError = 0;
    const auto fileA = ReceiptFile::read(in / "a.txt", readError);
    ASSERT_TRUE(fileA);
    ASSERT_TRUE(PrintedFileJournal(journal).beginFlight({fileA->identity(), before, "KS00000001"}));
    {
        // Takes every write but that of a settled receipt (the one whose
        // note tells what differed).
        SqliteConnection db;
        ASSERT_TRUE(db.open(journal.string() + ".db"));
        ASSERT_TRUE(
            db.execute("CREATE TRIGGER refuse BEFORE INSERT ON printed WHEN NEW.note <> '' "
                       "BEGIN SELECT RAISE(ABORT, 'the disk took no more'); END;"));
    }
    ASSERT_EQ(rig.fiscalReceipts(), 1);
    FileProcessor processor(rig.device(), wide(answers), journal);
    const std::wstring path = wide(in / "a.txt");
    EXPECT_FALSE(processor.LoadReceiptFromFile(path.c_str(), error, ascii, hex, info));
    EXPECT_NE(error.find("the disk took no more"), std::string::npos) << error;
    EXPECT_EQ(rig.fiscalReceipts(), 1) << "printed once";
    EXPECT_TRUE(PrintedFileJournal(journal).flight("KS00000001").value);
}

TEST_F(ReceiptFaultTest, ASecondWatchOfAFolderIsRefusedWhileTheFirstRuns) {
    LineRig rig(false);
    WatchOptions options = quickOptions();
    options.journalFile = journal;
    DirectoryProcessor first(rig.device(), nullptr, wide(in), wide(answers), {}, options);
    DirectoryProcessor second(rig.device(), nullptr, wide(in), wide(answers), {}, options);
    const wchar_t* message = nullptr;
    const char *a = "", *b = "", *c = "";
    ASSERT_TRUE(first.start(message, a, b, c));
    EXPECT_FALSE(second.start(message, a, b, c));
    ASSERT_NE(message, nullptr);
    EXPECT_NE(narrow(message).find("este deja monitorizat"), std::string::npos) << narrow(message);
    first.stop();
    EXPECT_TRUE(second.start(message, a, b, c)) << "the claim goes with the watch";
    second.stop();
}

// What is read is what was looked at: a name that is given another file
// between the look and the read prints that file (once), or nothing when it
// became a link.
TEST_F(ReceiptFaultTest, AFileSwappedBetweenTheLookAndTheReadIsReadAsItIsNow) {
    struct Row {
        const char* what;
        bool link;
        long fiscal;
    };
    const std::string other = "S^Apa^300^1000^buc^A^1\r\nP^1^300\r\n";
    for (const Row& row :
         {Row{"a link to a receipt outside", true, 0}, Row{"another receipt file", false, 1}}) {
        SCOPED_TRACE(row.what);
        TempFolder folders;
        in = folders.make("in");
        answers = folders.make("answers");
        journal = folders.root() / "state" / "printed";
        LineRig rig(false);
        writeFile(in / "bon.txt", kReceipt);
        const fs::path outside = folders.root() / "outside.txt";
        writeFile(outside, kReceipt);
        WatchOptions options = quickOptions();
        options.journalFile = journal;
        std::atomic<bool> swapped{false};
        options.beforeRead = [&](const fs::path& target) {
            if (swapped.exchange(true)) {
                return;
            }
            const fs::path swap = folders.root() / "swap";
            if (row.link) {
                fs::create_symlink(outside, swap);
            } else {
                writeFile(swap, other);
            }
            fs::rename(swap, target);
        };
        {
            EventLog log;
            DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers),
                                       {}, options);
            ASSERT_TRUE(start(watcher));
            // A link is passed over without an event: the swap itself tells
            // that the file was reached, and stopping waits for its end.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!swapped && std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(row.link || log.waitFor(Event::FileProcessed));
            watcher.stop();
        }
        if (!row.link) {
            watchOnce(rig, "bon.txt");  // started again: nothing more prints
        }
        EXPECT_EQ(rig.fiscalReceipts(), row.fiscal);
        EXPECT_EQ(readFile(outside), kReceipt);
        if (row.link) {
            EXPECT_TRUE(fs::is_symlink(in / "bon.txt"));
            EXPECT_FALSE(fs::exists(answers / "bon.txt"));
        } else {
            EXPECT_FALSE(fs::exists(in / "bon.txt"));
            EXPECT_EQ(answer("bon.txt"), "BONOK = 1\r\n");
            ASSERT_EQ(rig.journal().size(), 1u);
            EXPECT_EQ(rig.journal()[0].lines.size(), 1u) << "the receipt that was read";
        }
    }
}

// Names are bytes: the longest name is answered, one that is no UTF-8 is
// refused with an event and an answer under its own name.
TEST_F(ReceiptFaultTest, LongAndNonTextNamesGetTheirAnswer) {
    LineRig rig(false);
    const std::string longName = std::string(251, 'b') + ".txt";
    writeFile(in / longName, kReceipt);
    watchOnce(rig, longName);
    EXPECT_EQ(answer(longName), "BONOK = 1\r\n");
    EXPECT_FALSE(fs::exists(in / longName));

    const std::string latin1 = "bon\xE9.txt";
    writeFile(in / latin1, kReceipt);
    const auto events = watchOnce(rig, latin1);
    EXPECT_TRUE(hasEvent(events, Event::FileFailed, L"bon\\xE9.txt"));
    EXPECT_EQ(answer(latin1).rfind("BONOK = 0\r\nNumele fisierului nu este text UTF-8", 0), 0u)
        << answer(latin1);
    EXPECT_EQ(readFile(in / latin1), kReceipt);
    EXPECT_EQ(rig.fiscalReceipts(), 1);
}

// A point of sale writing as another user, whose open file /proc does not
// show: the folder's events keep the receipt waiting through its pause.
TEST_F(ReceiptFaultTest, AWriterOfAnotherUserIsWaitedFor) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs to run as root to write as another user";
    }
    constexpr uid_t kNobody = 65534;
    LineRig rig(false);
    fs::permissions(in, fs::perms::all);
    WatchOptions options = quickOptions();
    options.journalFile = journal;
    options.completeness = FileCompleteness::realSystem();
    options.completeness.openForWriting = [](std::uint64_t, std::uint64_t) { return false; };
    EventLog log;
    DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers), {},
                               options);
    ASSERT_TRUE(start(watcher));
    ASSERT_TRUE(log.waitFor(Event::MonitoringStarted));
    int written[2];
    ASSERT_EQ(::pipe(written), 0);
    // Made before the fork: the child of a process with threads only makes
    // system calls.
    const std::string half = "S^Paine^250^1000^buc^A^1\r\n";
    const std::string rest = "S^Lapte^500^1000^l^A^1\r\nP^1^750\r\n";
    const std::string folder = in.string();
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The folder is entered as root: the temporary folder above it may be
        // closed to other users (libpam-tmpdir gives each user such a TMPDIR),
        // and a writer in the folder itself needs no way through them.
        bool ok = ::chdir(folder.c_str()) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
        const int fd = ok ? ::open("bon.txt", O_WRONLY | O_CREAT, 0644) : -1;
        ok = fd >= 0 && ::write(fd, half.data(), half.size()) == static_cast<ssize_t>(half.size());
        [[maybe_unused]] const ssize_t told = ::write(written[1], "h", 1);
        ::usleep(1500 * 1000);
        ok = ok && ::write(fd, rest.data(), rest.size()) == static_cast<ssize_t>(rest.size());
        ::_exit(ok && ::close(fd) == 0 ? 0 : 1);
    }
    char told = 0;
    ASSERT_EQ(::read(written[0], &told, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    ::close(written[0]);
    ::close(written[1]);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(log.waitFor(Event::FileProcessed));
    watcher.stop();
    const auto printed = rig.journal();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].lines.size(), 2u) << "the whole receipt";
}

// A writer that closes its file and opens it again to append the rest, as a
// buffered fopen(..., "a") does, pausing longer than the settling time: the
// receipt waits for the second close and prints whole.
TEST_F(ReceiptFaultTest, AFileOpenedAgainAfterItsCloseWaitsForTheRest) {
    LineRig rig(false);
    WatchOptions options = quickOptions();
    options.settleTime = std::chrono::milliseconds(300);
    options.journalFile = journal;
    // A writer of another user, whom the look at open files cannot see.
    options.completeness.openForWriting = [](std::uint64_t, std::uint64_t) { return false; };
    EventLog log;
    DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers), {},
                               options);
    ASSERT_TRUE(start(watcher));
    ASSERT_TRUE(log.waitFor(Event::MonitoringStarted));
    const std::string half = "S^Paine^250^1000^buc^A^1\r\n";
    const std::string rest = "S^Lapte^500^1000^l^A^1\r\nP^1^750\r\n";
    writeFile(in / "bon.txt", half);
    FILE* again = std::fopen((in / "bon.txt").c_str(), "a");
    ASSERT_NE(again, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_GE(std::fputs(rest.c_str(), again), 0);
    ASSERT_EQ(std::fclose(again), 0);
    ASSERT_TRUE(log.waitFor(Event::FileProcessed));
    watcher.stop();
    const auto printed = rig.journal();
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].lines.size(), 2u) << "the whole receipt";
    EXPECT_EQ(answer("bon.txt"), "BONOK = 1\r\n");
    EXPECT_FALSE(fs::exists(in / "bon.txt"));
}

// Names whose bytes are no text by the one decoder of the library (UTF-16
// surrogates alone or as a CESU-8 pair, an overlong form, a code point
// beyond Unicode) are refused before printing and answered under their own
// bytes, as every name that is no text is.
TEST_F(ReceiptFaultTest, NamesTheAnswerCannotMirrorAreRefusedBeforePrinting) {
    LineRig rig(false);
    const std::vector<std::string> names = {"bon\xED\xA0\x80.txt",
                                            "bon\xED\xA0\xBD\xED\xB8\x80.txt", "bon\xC0\xAE.txt",
                                            "bon\xF4\x90\x80\x80.txt"};
    for (const std::string& name : names) {
        writeFile(in / name, kReceipt);
    }
    const auto events = watchUntil(rig, 1 + names.size());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(answer(name).rfind("BONOK = 0\r\nNumele fisierului nu este text UTF-8", 0), 0u)
            << answer(name);
        EXPECT_EQ(readFile(in / name), kReceipt);
    }
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const EventLog::Entry& entry) {
                                return entry.first == Event::FileFailed &&
                                       entry.second.find(L"nu este text UTF-8") !=
                                           std::wstring::npos;
                            }),
              static_cast<long>(names.size()));
    EXPECT_EQ(std::distance(fs::directory_iterator(answers), fs::directory_iterator()),
              static_cast<long>(names.size()))
        << "no answer under another name";
    EXPECT_EQ(rig.fiscalReceipts(), 0);

    // IRP4 given a wide text with a lone surrogate names no file either.
    const std::string error = singleFileError(rig, wide(in) + L"/bon" + wchar_t(0xD800) + L".txt");
    EXPECT_EQ(error.rfind("Numele fisierului nu este text UTF-8", 0), 0u) << error;
    EXPECT_EQ(rig.fiscalReceipts(), 0);
}

// A file far too big for a receipt (a sparse file of gigabytes) is refused with
// an answer and an event, unread; the watch goes on with the next file, and
// IRP4 refuses it the same way.
TEST_F(ReceiptFaultTest, AFileTooBigForAReceiptIsRefusedAndTheWatchGoesOn) {
    LineRig rig(false);
    {
        std::ofstream big(in / "mare.txt");
        big << "S^Paine^250^1000^buc^A^1\r\n";
    }
    // 3 GiB, as a point of sale once left; 1 GiB where file offsets are
    // 32-bit.
    fs::resize_file(in / "mare.txt", sizeof(off_t) == 8 ? 3ull << 30 : 1ull << 30);
    writeFile(in / "zbon.txt", kReceipt);
    const auto events = watchUntil(rig, 3);
    EXPECT_TRUE(hasEvent(events, Event::FileFailed,
                         wide(in / "mare.txt") + L"\r\nFisierul are peste 1048576 octeti"));
    EXPECT_TRUE(hasEvent(events, Event::FileProcessed, L"zbon.txt"));
    EXPECT_EQ(events.back(), EventLog::Entry(Event::MonitoringEnded, L""));
    EXPECT_EQ(answer("mare.txt").rfind("BONOK = 0\r\nFisierul are peste 1048576 octeti", 0), 0u)
        << answer("mare.txt");
    EXPECT_TRUE(fs::exists(in / "mare.txt"));
    EXPECT_EQ(rig.fiscalReceipts(), 1);

    const std::string error = singleFileError(rig, wide(in / "mare.txt"));
    EXPECT_EQ(error.rfind("Fisierul are peste 1048576 octeti", 0), 0u) << error;
    EXPECT_EQ(rig.fiscalReceipts(), 1);
}

// Whatever breaks down while one file is handled is that file's failed
// answer; the watch goes on with the others.
TEST_F(ReceiptFaultTest, AFileWhoseHandlingBreaksDownIsAnsweredAndTheWatchGoesOn) {
    LineRig rig(false);
    writeFile(in / "a.txt", kReceipt);
    writeFile(in / "b.txt", kReceipt);
    WatchOptions options = quickOptions();
    options.beforeRead = [](const fs::path& path) {
        if (path.filename() == "a.txt") {
            throw std::runtime_error("disc defect");
        }
    };
    const auto events = watchUntil(rig, 3, options);
    EXPECT_TRUE(hasEvent(events, Event::FileFailed, wide(in / "a.txt") + L"\r\ndisc defect"));
    EXPECT_TRUE(hasEvent(events, Event::FileProcessed, L"b.txt"));
    EXPECT_EQ(events.back(), EventLog::Entry(Event::MonitoringEnded, L""));
    EXPECT_EQ(events.size(), 4u) << "the watch ended only when stopped";
    EXPECT_EQ(answer("a.txt"), "BONOK = 0\r\ndisc defect\r\n");
    EXPECT_EQ(readFile(in / "a.txt"), kReceipt);
    EXPECT_EQ(rig.fiscalReceipts(), 1);
}

// A watch killed between taking files aside and removing them left them
// under private names. The next start removes the printed one, unprinted,
// and prints the others: one back under its name, one beside the file that
// took its name meanwhile.
TEST_F(ReceiptFaultTest, FilesLeftUnderPrivateNamesAreSettledAtStart) {
    LineRig rig(false);
    // Owned by a process of another boot: gone.
    const fs::path gone1 = in / ".kastra-removing-0-1-1-0";
    const fs::path gone2 = in / ".kastra-removing-0-1-1-1";
    const fs::path gone3 = in / ".kastra-removing-0-1-1-2";
    for (const fs::path& folder : {gone1, gone2, gone3}) {
        fs::create_directory(folder);
    }
    writeFile(gone1 / "printed.txt", kReceipt);
    writeFile(gone2 / "bon.txt", kReceipt);
    writeFile(gone3 / "taken.txt", kReceipt);
    writeFile(in / "taken.txt", kReceipt);
    PrintedFileJournal record(journal);
    ASSERT_TRUE(record.check());
    std::string ignored;
    const auto identity = PrintedFileJournal::fingerprint(gone1 / "printed.txt", ignored);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(record.markPrinted({*identity, {5, 5, 1}, "", "KS00000001"}));

    watchUntil(rig, 4);
    EXPECT_EQ(rig.fiscalReceipts(), 3) << "bon.txt, taken.txt and the one put beside it";
    for (const char* name : {"bon.txt", "taken.txt", "taken_1.txt"}) {
        EXPECT_EQ(answer(name), "BONOK = 1\r\n") << name;
    }
    EXPECT_FALSE(fs::exists(answers / "printed.txt"));
    EXPECT_EQ(std::distance(fs::directory_iterator(in), fs::directory_iterator()), 0)
        << "nothing left, under any name";
    EXPECT_FALSE(record.findPrinted(*identity).printed) << "forgotten once removed";
}

// A file left under a private name whose look into the record fails (one
// read of the page holding its entry) is neither printed nor removed: the
// host hears of it as of a failed file, and the next start settles it.
TEST_F(ReceiptFaultTest, ALeftoverTheRecordCannotTellAboutIsToldAndLeftWhereItIs) {
    LineRig rig(false);
    FailingDisk disk;
    const fs::path aside = in / ".kastra-removing-0-1-1-0";
    fs::create_directory(aside);
    writeFile(aside / "printed.txt", kReceipt);
    {
        PrintedFileJournal record(journal);
        std::string ignored;
        const auto identity = PrintedFileJournal::fingerprint(aside / "printed.txt", ignored);
        ASSERT_TRUE(identity);
        ASSERT_TRUE(record.markPrinted({*identity, {5, 5, 1}, "", "KS00000001"}));
    }
    // The page of the entries themselves, which the check at the start does
    // not read.
    const fs::path database = journal.string() + ".db";
    disk.failRead(database, rootPageOf(database, "printed").offset);

    const auto events = watchUntil(rig, 2);
    EXPECT_TRUE(disk.failed());
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[1].first, Event::FileFailed);
    const std::string told = narrow(events[1].second);
    EXPECT_NE(told.find((aside / "printed.txt").string()), std::string::npos) << told;
    EXPECT_NE(told.find("nu poate fi citit: " + database.string() + ": Input/output error"),
              std::string::npos)
        << told;
    EXPECT_EQ(readFile(aside / "printed.txt"), kReceipt);
    EXPECT_FALSE(fs::exists(in / "printed.txt"));

    watchOnce(rig, "printed.txt");
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_FALSE(fs::exists(in / "printed.txt"));
    EXPECT_EQ(rig.fiscalReceipts(), 0) << "nothing printed";
}

// Reads of the record failing one at a time along a receipt's way, as the
// record of a host that stays is read anew after another program wrote to
// it: a file printed earlier and kept in its archive folder (its numbers
// known, or not learnt as after a stall right after the close, or its
// receipt left in flight) and a new file, given as IRP4 gives them or
// through the watch, with the 1st, the 2nd, ... read of the record failing;
// then both again, nothing failing. Each prints once, no answer or entry of
// the record carries another receipt's numbers, and none says printed for a
// file that did not print.
enum class ReceiptWay { Irp4, Watch };
enum class LeftBefore { NumbersKnown, NumbersNotLearnt, Flight };
struct ReadFaultRow {
    const char* what;
    ReceiptWay way;
    LeftBefore left;
};

void PrintTo(const ReadFaultRow& row, std::ostream* out) {
    *out << row.what;
}

class RecordReadFaultTest : public ReceiptFaultTest,
                            public ::testing::WithParamInterface<ReadFaultRow> {
  public:
    static constexpr const char* kSerial = "KS00000001";
    const std::string kOld = "S^Paine^250^1000^buc^A^1\r\nP^1^250\r\n";
    const std::string kNew = "S^Lapte^500^1000^l^A^1\r\nP^1^500\r\n";

    // The printed file left as the row says, in folder kept.
    void leave(LineRig& rig, FileProcessor& host, const fs::path& old) {
        writeFile(old, kOld);
        std::string error, ascii, hex, info;
        if (GetParam().left != LeftBefore::Flight) {
            const std::wstring path = wide(old);
            ASSERT_TRUE(host.LoadReceiptFromFile(path.c_str(), error, ascii, hex, info)) << error;
        } else {
            // The host went down before it heard the close.
            ASSERT_TRUE(host.journal().check());
            Receipt::Counters before;
            ASSERT_TRUE(ReceiptFiscal(rig.device()).ReadCountersNow(before, error)) << error;
            ASSERT_TRUE(
                ReceiptFiscal(rig.device()).LoadReceiptFromBytes(kOld, error, ascii, hex, info));
            int readError = 0;
            const auto file = ReceiptFile::read(old, readError);
            ASSERT_TRUE(file);
            ASSERT_TRUE(
                PrintedFileJournal(journal).beginFlight({file->identity(), before, kSerial}));
        }
        // Another program's write: the host's next reads go to the disk.
        SqliteConnection other;
        ASSERT_TRUE(other.open(journal.string() + ".db"));
        ASSERT_TRUE(other.execute(GetParam().left == LeftBefore::NumbersNotLearnt
                                      ? "UPDATE printed SET counters_known = 0"
                                      : "INSERT INTO meta(key, value) VALUES ('checks', 1) ON "
                                        "CONFLICT(key) DO UPDATE SET value = value + 1"));
    }
    // The files given: as IRP4 by host, else by a watch of in, started now.
    void give(LineRig& rig, FileProcessor& host, const std::vector<fs::path>& files) {
        if (GetParam().way == ReceiptWay::Irp4) {
            for (const fs::path& file : files) {
                const std::wstring path = wide(file);
                std::string error, ascii, hex, info;
                host.LoadReceiptFromFile(path.c_str(), error, ascii, hex, info);
                checkAnswers(rig);
            }
            return;
        }
        std::size_t present = 0;
        for (const fs::path& file : files) {
            if (fs::exists(file) && file.parent_path() != in) {
                fs::rename(file, in / file.filename());
            }
            present += fs::exists(in / file.filename());
        }
        EventLog log;
        WatchOptions options = quickOptions();
        options.journalFile = journal;
        DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers), {},
                                   options);
        if (start(watcher)) {
            // Started, then an event of each file.
            EXPECT_TRUE(log.waitForCount(1 + present));
            watcher.stop();
        }
        checkAnswers(rig);
    }
    // The number of the one receipt of the item's file in this run, 0 while
    // none.
    unsigned long receiptOf(LineRig& rig, const std::string& item) {
        std::vector<unsigned long> numbers;
        const std::vector<JournalEntry> printed = rig.journal();
        for (auto entry = printed.begin() + static_cast<std::ptrdiff_t>(runStart);
             entry != printed.end(); ++entry) {
            if (entry->kind == JournalEntry::Kind::Fiscal && !entry->lines.empty() &&
                entry->lines.front().rfind(item, 0) == 0) {
                numbers.push_back(entry->number);
            }
        }
        EXPECT_LE(numbers.size(), 1u) << item << " printed twice";
        return numbers.empty() ? 0 : numbers.front();
    }
    // What each answer says: printed only when it was, not printed only when
    // it was not, and only under its own receipt's number.
    void checkAnswers(LineRig& rig) {
        for (const auto& [name, item] : {std::pair{"old.txt", "Paine"}, {"new.txt", "Lapte"}}) {
            if (!fs::exists(answers / name)) {
                continue;
            }
            const std::string text = answer(name);
            const unsigned long number = receiptOf(rig, item);
            if (text.rfind("BONOK = 1", 0) == 0) {
                EXPECT_NE(number, 0u) << name << " answered printed: " << text;
            } else {
                EXPECT_EQ(number, 0u) << name << " printed, answered not printed: " << text;
            }
            const std::size_t mark = text.find("Bon nr. ");
            if (mark != std::string::npos) {
                EXPECT_EQ(std::stoul(text.substr(mark + 8)), number) << name << ": " << text;
            }
        }
    }
    // Where this run's receipts start in the printer's journal.
    std::size_t runStart = 0;
};

TEST_P(RecordReadFaultTest, EachFilePrintsOnceUnderItsOwnNumbers) {
    FailingDisk disk;
    // One printer for every run: a pseudo-terminal made anew for each would
    // leave its name to whatever reopens a name it once had.
    LineRig rig(false);
    const int runs = failEachReadInTurn(disk, [&](int failing) {
        TempFolder folders;
        in = folders.make("in");
        answers = folders.make("answers");
        const fs::path kept = folders.make("kept");
        journal = folders.root() / "state" / "printed";
        runStart = rig.journal().size();
        const long receiptsBefore = rig.fiscalReceipts();
        FileProcessor host(rig.device(), wide(answers), journal);
        leave(rig, host, kept / "old.txt");
        if (HasFatalFailure()) {
            return;
        }
        writeFile(in / "new.txt", kNew);
        std::string error;
        const auto oldFile = PrintedFileJournal::fingerprint(kept / "old.txt", error);
        const auto newFile = PrintedFileJournal::fingerprint(in / "new.txt", error);
        ASSERT_TRUE(oldFile && newFile) << error;

        disk.countReads({journal.string() + ".db"}, failing);
        give(rig, host, {in / "new.txt"});
        give(rig, host, {kept / "old.txt"});
        disk.stopCounting();
        // A host that reads its record well, the printer there.
        FileProcessor clean(rig.device(), wide(answers), journal);
        give(rig, clean,
             {in / "new.txt", fs::exists(kept / "old.txt") ? kept / "old.txt" : in / "old.txt"});

        const unsigned long oldNumber = receiptOf(rig, "Paine");
        const unsigned long newNumber = receiptOf(rig, "Lapte");
        EXPECT_NE(oldNumber, 0u);
        EXPECT_NE(newNumber, 0u);
        PrintedFileJournal record(journal);
        for (const auto& [file, number] : {std::pair{*oldFile, oldNumber}, {*newFile, newNumber}}) {
            const PrintedFileJournal::Lookup lookup = record.findPrinted(file);
            ASSERT_TRUE(lookup.read) << record.lastError();
            if (lookup.printed && lookup.printed->countersKnown) {
                EXPECT_EQ(lookup.printed->after.lastReceipt, static_cast<std::int64_t>(number))
                    << lookup.printed->file.path;
            }
        }
        EXPECT_EQ(rig.fiscalReceipts(), receiptsBefore + 2);
    });
    EXPECT_GT(runs, 1) << "no read of the record came";
}

INSTANTIATE_TEST_SUITE_P(
    WaysAndStates, RecordReadFaultTest,
    ::testing::Values(
        ReadFaultRow{"Irp4NumbersKnown", ReceiptWay::Irp4, LeftBefore::NumbersKnown},
        ReadFaultRow{"Irp4NumbersNotLearnt", ReceiptWay::Irp4, LeftBefore::NumbersNotLearnt},
        ReadFaultRow{"Irp4Flight", ReceiptWay::Irp4, LeftBefore::Flight},
        ReadFaultRow{"WatchNumbersKnown", ReceiptWay::Watch, LeftBefore::NumbersKnown},
        ReadFaultRow{"WatchNumbersNotLearnt", ReceiptWay::Watch, LeftBefore::NumbersNotLearnt},
        ReadFaultRow{"WatchFlight", ReceiptWay::Watch, LeftBefore::Flight}),
    [](const ::testing::TestParamInfo<ReadFaultRow>& row) { return std::string(row.param.what); });

// The printer stalls right after the close: the receipt is answered printed
// with its numbers unknown, and once the printer answers the record learns
// them, so a later answer names the receipt, and only that.
TEST_F(ReceiptFaultTest, AStallRightAfterTheCloseLeavesNumbersToAskForLater) {
    for (const bool askedWhileRunning : {true, false}) {
        SCOPED_TRACE(askedWhileRunning ? "asked by the running watch" : "asked at the next start");
        TempFolder folders;
        in = folders.make("in");
        answers = folders.make("answers");
        journal = folders.root() / "state" / "printed";
        LineRig rig(true);
        removeFile = refuseRemoval;
        writeFile(in / "bon.txt", kReceipt);
        ASSERT_TRUE(rig.inject("pause 2500 on 71 at 2"));
        {
            EventLog log;
            WatchOptions options = quickOptions();
            options.journalFile = journal;
            options.removeFile = removeFile;
            DirectoryProcessor watcher(rig.device(), EventLog::callback, wide(in), wide(answers),
                                       {}, options);
            ASSERT_TRUE(start(watcher));
            ASSERT_TRUE(log.waitFor(Event::FileProcessed));
            EXPECT_EQ(answer("bon.txt"),
                      "BONOK = 1\r\n" + std::string(PrintedReceiptNote::kNumbersUnknown) + "\r\n");
            PrintedFileJournal record(journal);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (askedWhileRunning && !record.countersUnknown("KS00000001").value.empty() &&
                   std::chrono::steady_clock::now() < end) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            EXPECT_TRUE(!askedWhileRunning || record.countersUnknown("KS00000001").value.empty());
            watcher.stop();
        }
        rig.waitUntilAnswering();
        watchOnce(rig, "bon.txt");
        EXPECT_NE(answer("bon.txt").find("Bon nr. 1,"), std::string::npos) << answer("bon.txt");
        // Its numbers named, the answer no longer says they could not be read.
        EXPECT_EQ(answer("bon.txt").find(PrintedReceiptNote::kNumbersUnknown), std::string::npos)
            << answer("bon.txt");
        EXPECT_EQ(rig.fiscalReceipts(), 1);
    }
}

// An answer the folder did not take is written once it does, while the watch
// runs.
// The printed file stays until its answer is written: the running watch
// writes it once the folder takes it, and a watch started again answers it
// from the record, without a second print.
TEST_F(ReceiptFaultTest, AnAnswerIsWrittenOnceItsFolderTakesItAgain) {
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "by the running watch");
        TempFolder folders;
        in = folders.make("in");
        answers = folders.root() / "answers";
        journal = folders.root() / "state" / "printed";
        LineRig rig(false);
        writeFile(answers, "");  // a plain file where the folder should be
        WatchOptions options = quickOptions();
        options.journalFile = journal;
        EventLog log;
        auto watcher = std::make_unique<DirectoryProcessor>(
            rig.device(), EventLog::callback, wide(in), wide(answers),
            DirectoryProcessor::WatchFactory{}, options);
        writeFile(in / "bon.txt", kReceipt);
        ASSERT_TRUE(start(*watcher));
        ASSERT_TRUE(log.waitFor(Event::FileDeleteFailed));
        EXPECT_TRUE(fs::exists(in / "bon.txt"));
        if (restarted) {
            watcher.reset();
        }
        fs::remove(answers);
        fs::create_directory(answers);
        if (restarted) {
            watcher = std::make_unique<DirectoryProcessor>(
                rig.device(), EventLog::callback, wide(in), wide(answers),
                DirectoryProcessor::WatchFactory{}, options);
            ASSERT_TRUE(start(*watcher));
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while ((!fs::exists(answers / "bon.txt") || fs::exists(in / "bon.txt")) &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        watcher->stop();
        if (restarted) {
            EXPECT_NE(answer("bon.txt").find(PrintedReceiptNote::kPrintedEarlier),
                      std::string::npos)
                << answer("bon.txt");
        } else {
            EXPECT_EQ(answer("bon.txt"), "BONOK = 1\r\n");
        }
        EXPECT_FALSE(fs::exists(in / "bon.txt"));
        EXPECT_EQ(rig.fiscalReceipts(), 1);
    }
}

// How a printer cannot be asked about a file handed over again, a row each:
// what it does, and what a new file is told then.
struct UnaskedRow {
    const char* what;
    std::function<void(LineRig&)> fault;
    std::function<void(LineRig&)> mend;
    const char* newFileError;  // how a new file's error begins
};

// Each fault line many times over: every question of every handing meets it.
bool injectEach(LineRig& rig, const std::string& line) {
    for (int i = 0; i < 60; ++i) {
        if (!rig.inject(line)) {
            return false;
        }
    }
    return true;
}

constexpr const char* kSerialUnread = "Seria casei de marcat nu a putut fi citita";

int heldPort = -1;

// The faults not used yet forgotten.
void clearFaults(LineRig& rig) {
    ASSERT_TRUE(rig.inject("clear"));
}

const std::vector<UnaskedRow> kUnaskedRows = {
    {"port gone (printer unplugged)", [](LineRig& rig) { setPort(rig.port() + "-gone"); },
     [](LineRig& rig) { setPort(rig.port()); }, kSerialUnread},
    {"port held by another program",
     [](LineRig& rig) {
         // The port of the host that used it last closed.
         rig.newHost();
         heldPort = ::open(rig.port().c_str(), O_RDWR | O_NOCTTY);
         ASSERT_GE(heldPort, 0);
         ASSERT_EQ(::flock(heldPort, LOCK_EX | LOCK_NB), 0);
     },
     [](LineRig&) { ::close(std::exchange(heldPort, -1)); }, kSerialUnread},
    {"serial number not answered",
     [](LineRig& rig) { ASSERT_TRUE(injectEach(rig, "ignore on 60")); }, clearFaults,
     kSerialUnread},
    {"serial number garbled",
     [](LineRig& rig) { ASSERT_TRUE(injectEach(rig, "wrong-checksum on 60")); }, clearFaults,
     kSerialUnread},
    // The serial number read, the receipt left in flight cannot be settled.
    {"status not answered", [](LineRig& rig) { ASSERT_TRUE(injectEach(rig, "ignore on 20")); },
     clearFaults, "Nu se stie daca bonul fisierului"},
};

class UnaskedPrinterTest : public ReceiptFaultTest,
                           public ::testing::WithParamInterface<UnaskedRow> {};

// Files handed over again while the printer cannot be asked, as IRP4 (a new
// host each) and the watch hand them: one printed (its answer there, or
// lost), one whose receipt was left in flight by a stall at its close (its
// answer "not known"), one in the flight of another printer sharing the
// record (no answer), and a new one. What the record holds as printed is
// answered so; a file in flight keeps its answer, or stays unanswered; only
// the new file is answered "not printed". Nothing prints twice.
TEST_P(UnaskedPrinterTest, WhatTheRecordHoldsIsAnsweredWithoutThePrinter) {
    const UnaskedRow& row = GetParam();
    LineRig rig(false);
    const std::vector<std::string> names = {"printed.txt", "lost.txt", "flight.txt", "other.txt",
                                            "new.txt"};
    for (const std::string& name : names) {
        writeFile(in / name,
                  name == "other.txt" ? "S^Alt^100^1000^buc^A^1\r\nP^1^100\r\n" : kReceipt);
    }
    const auto hand = [&](const std::string& name, FileProcessor::Outcome& outcome) {
        FileProcessor host(rig.newHost(), wide(answers), journal);
        std::string error, ascii, hex, info;
        const bool loaded =
            host.LoadReceiptFromFile(wide(in / name).c_str(), error, ascii, hex, info);
        outcome = host.outcome();
        return std::make_pair(loaded, error);
    };
    FileProcessor::Outcome outcome{};
    ASSERT_TRUE(hand("printed.txt", outcome).first);
    ASSERT_TRUE(hand("lost.txt", outcome).first);
    fs::remove(answers / "lost.txt");
    ASSERT_TRUE(rig.inject("pause 2500 on 38"));
    ASSERT_FALSE(hand("flight.txt", outcome).first);
    ASSERT_EQ(outcome, FileProcessor::Outcome::Unknown);
    const std::string flightAnswer = answer("flight.txt");
    rig.waitUntilAnswering();
    {
        int readError = 0;
        const auto other = ReceiptFile::read(in / "other.txt", readError);
        ASSERT_TRUE(other);
        ASSERT_TRUE(PrintedFileJournal(journal).beginFlight({other->identity(), {}, "KS00000002"}));
    }
    const long printed = rig.fiscalReceipts();
    ASSERT_EQ(printed, 3) << "the flight's receipt closed during the stall";

    const auto printedEarlier = [&](const std::string& name) {
        EXPECT_EQ(answer(name).rfind(
                      "BONOK = 1\r\n" + std::string(PrintedReceiptNote::kPrintedEarlier), 0),
                  0u)
            << name << ": " << answer(name);
    };
    const auto checkNew = [&] {
        EXPECT_EQ(answer("new.txt").rfind(std::string("BONOK = 0\r\n") + row.newFileError, 0), 0u)
            << answer("new.txt");
    };
    {
        SCOPED_TRACE("IRP4");
        ASSERT_NO_FATAL_FAILURE(row.fault(rig));
        for (const std::string name : {"printed.txt", "lost.txt"}) {
            const auto [loaded, error] = hand(name, outcome);
            EXPECT_TRUE(loaded) << name << ": " << error;
            EXPECT_EQ(outcome, FileProcessor::Outcome::PrintedEarlier) << name;
            printedEarlier(name);
        }
        for (const std::string name : {"flight.txt", "other.txt"}) {
            const auto [loaded, error] = hand(name, outcome);
            EXPECT_FALSE(loaded) << name;
            EXPECT_EQ(outcome, FileProcessor::Outcome::Untold) << name << ": " << error;
            EXPECT_EQ(error.rfind("Bonul fisierului a inceput sa fie tiparit", 0), 0u) << error;
            EXPECT_EQ(error.find("nu a fost trimis"), std::string::npos) << error;
        }
        EXPECT_EQ(answer("flight.txt"), flightAnswer);
        EXPECT_FALSE(fs::exists(answers / "other.txt"));
        EXPECT_FALSE(hand("new.txt", outcome).first);
        checkNew();
        ASSERT_NO_FATAL_FAILURE(row.mend(rig));
        EXPECT_EQ(rig.fiscalReceipts(), printed);
    }
    {
        SCOPED_TRACE("the watch");
        fs::remove(answers / "lost.txt");
        fs::remove(answers / "new.txt");
        ASSERT_NO_FATAL_FAILURE(row.fault(rig));
        // Started, then an event a file.
        rig.newHost();
        const auto events = watchUntil(rig, 1 + names.size());
        ASSERT_NO_FATAL_FAILURE(row.mend(rig));
        for (const std::string name : {"printed.txt", "lost.txt"}) {
            EXPECT_TRUE(hasEvent(events, Event::FileProcessed,
                                 L"deja tiparit si nu se tipareste din nou: " + wide(in / name)))
                << name;
            EXPECT_FALSE(fs::exists(in / name)) << name;
            printedEarlier(name);
        }
        for (const std::string name : {"flight.txt", "other.txt", "new.txt"}) {
            EXPECT_TRUE(hasEvent(events, Event::FileFailed, wide(in / name))) << name;
            EXPECT_TRUE(fs::exists(in / name)) << name;
        }
        EXPECT_EQ(answer("flight.txt"), flightAnswer);
        EXPECT_FALSE(fs::exists(answers / "other.txt"));
        checkNew();
        EXPECT_EQ(rig.fiscalReceipts(), printed);
    }
}

// A watch that printed while the printer answered, the printer unplugged
// under it: a new file is answered "not printed", and then a file printed
// earlier by IRP4, put into the folder (a hard link moved in), is answered as printed
// earlier and removed, never "not printed".
TEST_F(ReceiptFaultTest, APrintedFilePutBackAfterThePrinterWasUnpluggedIsAnsweredPrinted) {
    LineRig rig(false);
    const fs::path elsewhere = temp.make("elsewhere");
    writeFile(elsewhere / "bon.txt", kReceipt);
    {
        FileProcessor host(rig.device(), wide(answers), journal);
        std::string error, ascii, hex, info;
        ASSERT_TRUE(
            host.LoadReceiptFromFile(wide(elsewhere / "bon.txt").c_str(), error, ascii, hex, info))
            << error;
    }
    EventLog log;
    const auto watcher = watching(rig.newHost());
    ASSERT_TRUE(start(*watcher));
    writeFile(in / "first.txt", kReceipt);
    ASSERT_TRUE(log.waitFor(Event::FileProcessed));
    rig.unplug();
    writeFile(in / "second.txt", kReceipt);
    ASSERT_TRUE(log.waitFor(Event::FileFailed));
    // Moved in as the README asks of a receipt file.
    fs::create_hard_link(elsewhere / "bon.txt", elsewhere / "bon-again.txt");
    fs::rename(elsewhere / "bon-again.txt", in / "bon.txt");
    // Started, then an event a file.
    ASSERT_TRUE(log.waitForCount(4));
    watcher->stop();
    const auto events = log.entries();
    EXPECT_TRUE(hasEvent(events, Event::FileProcessed,
                         L"deja tiparit si nu se tipareste din nou: " + wide(in / "bon.txt")));
    EXPECT_FALSE(hasEvent(events, Event::FileFailed, wide(in / "bon.txt")));
    EXPECT_EQ(answer("bon.txt").rfind(
                  "BONOK = 1\r\n" + std::string(PrintedReceiptNote::kPrintedEarlier), 0),
              0u)
        << answer("bon.txt");
    EXPECT_FALSE(fs::exists(in / "bon.txt"));
    EXPECT_EQ(answer("second.txt").rfind("BONOK = 0\r\n", 0), 0u) << answer("second.txt");
    EXPECT_EQ(rig.journal().size(), 2u) << "bon.txt and first.txt, each once";
}

INSTANTIATE_TEST_SUITE_P(Rows, UnaskedPrinterTest, ::testing::ValuesIn(kUnaskedRows),
                         rowName<UnaskedRow>);

}  // namespace
