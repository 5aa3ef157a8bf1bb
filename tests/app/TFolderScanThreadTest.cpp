#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <memory>
#include <numeric>
#include <optional>
#include <vector>

#include "EventWait.h"
#include "FakeKastraLibrary.h"
#include "PtyPrinter.h"
#include "TestFiles.h"
#include "app/core/FixedPoint.h"
#include "app/core/KastraLibrary.h"
#include "app/core/TFolderScanThread.h"
#include "app/core/TKastraCashRegister.h"
#include "intake/FolderClaim.h"
#include "intake/PrintedFileJournal.h"
#include "intake/PrintedReceiptNote.h"
#include "intake/RecordLock.h"
#include "intake/SqliteConnection.h"
#include "intake/WholeFileWriter.h"
#include "support/ReceiptFiles.h"
#include "support/RecordFaults.h"
#include "support/RecordingDiskCalls.h"
#include "support/RefusedSystemReads.h"
#include "support/Unchangeable.h"

// The file system under every record of the program (AppTestEnvironment).
receipt_test::FailingDisk& programDisk();

namespace {

using receipt_test::Unchangeable;

// A sale of 2.50 paid in cash; a line the decoder refuses.
const QByteArray kFiscalReceipt = "S^Paine^250^1000^buc^A^1\r\nP^1^250\r\n";
const QByteArray kBadReceipt = "S^x^250^1000^buc^G^1\r\n";

struct LogLine {
    QString text;
    TLogLevel level;
};

// A scan folder and a program folder, with the thread's log and toasts.
class ScanFolders {
  public:
    QString scan(const QString& sub = {}) const {
        return QDir(root_.path() + "/scan").filePath(sub);
    }
    QString program(const QString& sub = {}) const {
        return QDir(root_.path() + "/" + programName).filePath(sub);
    }
    // Files here are written whole before the thread looks, unless a test
    // says otherwise: no settling.
    std::unique_ptr<TFolderScanThread> makeThread(
        QRecursiveMutex& lock, int settleMs = 0,
        std::optional<FileCompleteness::System> completeness = std::nullopt,
        DiskCalls* diskCalls = nullptr) {
        TFolderScanThread::Options options;
        options.diskCalls = diskCalls;
        options.programFolder = program();
        options.fileExtensions = "txt";
        options.settleMs = settleMs;
        options.completeness = std::move(completeness);
        auto thread = std::make_unique<TFolderScanThread>(
            lock, 20, scan(),
            [this](const QString& text, TLogLevel level) {
                log.push_back({text, level});
            },
            options);
        thread->SetOnToast([this](const QString& file, const QString& title, const QString& body,
                                  int severity, int ms) {
            toasts.push_back({file, title, body});
            EXPECT_TRUE(severity == 2 || (severity == 1 && title == "Bon deja tipărit"))
                << title.toStdString();
            EXPECT_EQ(ms, 5000);
        });
        return thread;
    }
    // Log lines and toasts reach the window through its event loop.
    QStringList toastTitles() {
        QCoreApplication::processEvents();
        QStringList titles;
        for (const QStringList& toast : toasts) {
            titles << toast[1];
        }
        return titles;
    }
    bool logged(const QString& part, TLogLevel level) {
        QCoreApplication::processEvents();
        return std::any_of(log.begin(), log.end(), [&](const LogLine& line) {
            return line.level == level && line.text.contains(part);
        });
    }
    QStringList history() const {
        return QDir(program("Istoric")).entryList(QDir::Files, QDir::Name);
    }

    std::vector<LogLine> log;
    std::vector<QStringList> toasts;
    // The program folder of the threads made from now on: another copy of
    // the program, with a record of its own, when changed.
    QString programName = "prog";

  private:
    QTemporaryDir root_;
};

// The real library against kastra-emulator on a pseudo-terminal, once for
// the test program (the library's printer object keeps its first link).
class EmulatorLink {
  public:
    static EmulatorLink& instance() {
        static EmulatorLink link;
        return link;
    }
    ~EmulatorLink() {
        emulator_.closeWriteChannel();  // the emulator ends when its input closes
        emulator_.waitForFinished(5000);
    }
    bool ready() const { return !path_.isEmpty(); }
    // Installs the library and points it at this emulator again: another
    // test may have pointed the process's one library elsewhere meanwhile.
    std::shared_ptr<KastraLibrary> connect() {
        auto previous = KastraLibrary::install(library);
        QString error;
        EXPECT_TRUE(TKastraCashRegister::SetConnection(path_, "115200", error))
            << error.toStdString();
        return previous;
    }
    std::shared_ptr<KastraLibrary> library;

  private:
    EmulatorLink() {
        emulator_.start(KASTRA_EMULATOR_PATH, {});
        if (!emulator_.waitForStarted(5000)) {
            return;
        }
        QDeadlineTimer deadline(5000);
        while (!emulator_.canReadLine() && !deadline.hasExpired()) {
            emulator_.waitForReadyRead(100);
        }
        path_ = QString::fromUtf8(emulator_.readLine()).trimmed();
        library = KastraLibrary::open(KASTRA_LIBRARY_PATH);
        // The library's own answer files go to a folder of the test.
        auto setAnswerFolder = reinterpret_cast<int (*)(const wchar_t*)>(library->resolve("IRC66"));
        setAnswerFolder(answers_.path().toStdWString().c_str());
    }
    QProcess emulator_;
    QString path_;
    QTemporaryDir answers_;
};

TEST(TFolderScanThreadTest, PrintsReceiptsOnceAndAnswersInBothFormats) {
    EmulatorLink& link = EmulatorLink::instance();
    ASSERT_TRUE(link.ready());
    const auto previous = link.connect();
    ScanFolders folders;
    QRecursiveMutex lock;
    auto thread = folders.makeThread(lock);

    qint64 a0 = 0, b0 = 0, z0 = 0;
    QString error;
    ASSERT_TRUE(TKastraCashRegister::GetLastReceiptAndZNumber(a0, b0, z0, error))
        << error.toStdString();
    TKastraCashRegister::SetSerialNumber("ZA0001");
    // Upper case first in ordinal order: A.txt is printed before b.txt.
    writeFile(folders.scan("b.txt"), kBadReceipt);
    writeFile(folders.scan("A.txt"), kFiscalReceipt);
    writeFile(folders.scan("notes.doc"), "not a receipt");
    writeFile(folders.program("Raspuns/A.txt"), "left from an earlier run");

    thread->start(QThread::LowPriority);
    const bool done = waitUntil(
        [&] { return QFile::exists(folders.program("Raspuns/b.txt")) && folders.log.size() >= 2; },
        20000);
    thread->requestInterruption();
    thread->wait();
    ASSERT_TRUE(done);

    qint64 a = 0, b = 0, z = 0;
    ASSERT_TRUE(TKastraCashRegister::GetLastReceiptAndZNumber(a, b, z, error));
    EXPECT_EQ(a, a0 + FixedPoint::kScale);  // printed exactly once
    const QString nrbon = FixedPoint::formatWhole(a);
    const QString nrdoc = FixedPoint::formatWhole(b);
    const QString nrz = FixedPoint::formatWhole(z + FixedPoint::kScale);

    EXPECT_FALSE(QFile::exists(folders.scan("A.txt")));
    EXPECT_EQ(readFile(folders.scan("BonOK/A.txt")), kFiscalReceipt);
    EXPECT_EQ(readFile(folders.scan("BonANSWER/A.txt")),
              QString("[Answer]\r\nCommandName=receipt_Fiscal_Close\r\nErrorCode=0\r\n"
                      "SlipNumber=%1\r\nnZrep=%2\r\nnFNum=%3\r\nDeviceSerial=ZA0001\r\n\r\n")
                  .arg(nrdoc, nrz, nrbon)
                  .toLatin1());
    EXPECT_EQ(
        readFile(folders.program("Raspuns/A.txt")),
        QString("BONOK=1\r\nNRBON=%1\r\nNRDOC=%2\r\nNRZ=%3").arg(nrbon, nrdoc, nrz).toLatin1());

    // The bad receipt: in BonERR with its error appended, answered as failed.
    const QByteArray failed = readFile(folders.scan("BonERR/b.txt"));
    ASSERT_TRUE(failed.startsWith(kBadReceipt + "\r\n#")) << failed.constData();
    const QString errorText =
        QString::fromUtf8(failed.mid(kBadReceipt.size() + 3)).section("\r\n", 0, 0);
    EXPECT_FALSE(errorText.isEmpty());
    EXPECT_TRUE(readFile(folders.scan("BonANSWER/b.txt")).contains("ErrorCode=1\r\nErrorMessage="));
    EXPECT_TRUE(
        readFile(folders.program("Raspuns/b.txt")).startsWith("BONOK=0\r\nERRCODE=\r\nERRINFO="));
    ASSERT_EQ(folders.toasts.size(), 1u);
    EXPECT_EQ(folders.toasts[0][0], "b.txt");
    EXPECT_EQ(folders.toasts[0][1], "Eroare");

    // History copies, one per file, time-stamped.
    const QStringList history = folders.history();
    ASSERT_EQ(history.size(), 2);
    EXPECT_TRUE(QRegularExpression("^\\d{8}_\\d{6}_\\d{3}_A\\.txt$").match(history[0]).hasMatch())
        << history[0].toStdString();
    EXPECT_EQ(readFile(folders.program("Istoric/" + history[0])), kFiscalReceipt);

    ASSERT_GE(folders.log.size(), 2u);
    EXPECT_EQ(folders.log[0].text, "A.txt");
    EXPECT_EQ(folders.log[0].level, llOK);
    EXPECT_TRUE(folders.log[1].text.startsWith("b.txt\r\n("));
    EXPECT_EQ(folders.log[1].level, llError);
    EXPECT_TRUE(QFile::exists(folders.scan("notes.doc")));
    KastraLibrary::install(previous);
}

// The thread against a fake library, one receipt file in the scan folder.
class FakeScanTest : public ::testing::Test {
  protected:
    void SetUp() override { writeFile(path, kFiscalReceipt); }

    fake_library::Installed fake;
    ScanFolders folders;
    QRecursiveMutex lock;
    std::unique_ptr<TFolderScanThread> thread = folders.makeThread(lock);
    const QString path = folders.scan("bon.txt");
};

TEST_F(FakeScanTest, OperatorFixableErrorLeavesTheFileForARetry) {
    fake_library::state().irp4Error = "Casa de marcat nu mai are hartie!\r\n";
    thread->ProcessOneFile(path);
    QCoreApplication::processEvents();
    EXPECT_TRUE(thread->WeAreInFixableError());
    EXPECT_EQ(readFile(path), kFiscalReceipt);
    EXPECT_FALSE(QFile::exists(folders.scan("BonANSWER/bon.txt")));
    EXPECT_FALSE(QFile::exists(folders.program("Raspuns/bon.txt")));
    EXPECT_TRUE(folders.history().isEmpty());
    ASSERT_EQ(folders.toasts.size(), 1u);
    EXPECT_EQ(folders.toasts[0],
              QStringList({"bon.txt", QString::fromUtf8("Lipsă hârtie"),
                           QString::fromUtf8("Casa de marcat nu mai are hârtie, înlocuiți rola și "
                                             "apăsați tasta CL")}));

    // Paper back: the same file goes through and the flag clears.
    fake_library::state().irp4Error.clear();
    fake_library::state().receipts = {121, 341};
    thread->ProcessOneFile(path);
    EXPECT_FALSE(thread->WeAreInFixableError());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_TRUE(QFile::exists(folders.scan("BonOK/bon.txt")));
}

TEST_F(FakeScanTest, CallsStillQueuedWhenTheThreadGoesAreDropped) {
    // A failed receipt queues a log line and a toast for the window; the
    // window (and the thread it owns) may be gone before they run.
    fake_library::state().fail["IFD81"] = true;
    thread->ProcessOneFile(path);
    thread.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(folders.log.empty());
    EXPECT_TRUE(folders.toasts.empty());
}

TEST_F(FakeScanTest, FailedFirstCounterReadSendsNothing) {
    fake_library::state().fail["IFD81"] = true;
    fake_library::state().failMessage["IFD81"] = "Timeout la citire";

    thread->ProcessOneFile(path);
    const auto& calls = fake_library::state().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "IRP4"), 0);
    EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")),
              "BONOK=0\r\nERRCODE=\r\nERRINFO=Timeout la citire");
    EXPECT_TRUE(readFile(folders.scan("BonANSWER/bon.txt"))
                    .contains("ErrorMessage=Timeout la citire\r\nSlipNumber=0\r\nnZrep=0\r\n"));
}

TEST_F(FakeScanTest, AnswersStayInsideTheirFolders) {
    // A backslash is an ordinary character of a file name here.
    const QString name = "..\\..\\evil.txt";
    writeFile(folders.scan(name), kFiscalReceipt);
    // A link planted under the answer's temporary name is replaced, not followed.
    writeFile(folders.scan("outside.txt.keep"), "keep");
    QFile::link(folders.scan("outside.txt.keep"), folders.scan("BonANSWER/" + name + ".tmp"));

    thread->ProcessOneFile(folders.scan(name));
    EXPECT_TRUE(QFile::exists(folders.scan("BonANSWER/" + name)));
    EXPECT_TRUE(QFile::exists(folders.program("Raspuns/" + name)));
    EXPECT_EQ(readFile(folders.scan("outside.txt.keep")), "keep");
    EXPECT_FALSE(QFile::exists(folders.scan("evil.txt")));
    EXPECT_FALSE(QDir(folders.scan()).exists("../evil.txt"));

    // Not a file name at all: nothing reaches the printer.
    const std::size_t calls = fake_library::state().calls.size();
    thread->ProcessOneFile(folders.scan(".."));
    EXPECT_EQ(fake_library::state().calls.size(), calls);
}

// ---- Every receipt printed once, and the point of sale told the truth ----

// A folder the thread writes into replaced by a plain file.
void replaceByFile(const QString& folder) {
    ASSERT_TRUE(QDir(folder).removeRecursively());
    writeFile(folder, "not a folder");
}

void putFolderBack(const QString& folder) {
    QFile::remove(folder);
    ASSERT_TRUE(QDir().mkpath(folder));
}

int irp4Calls() {
    const auto& calls = fake_library::state().calls;
    return static_cast<int>(std::count(calls.begin(), calls.end(), "IRP4"));
}

// The printer before the receipt: last document 120, 340 fiscal receipts, Z 15.
void printerBefore() {
    fake_library::state().receipts = {120, 340};
    fake_library::state().lastZ.LastZReportNum = 15;
}

// IRP4 prints one fiscal receipt: document 121, fiscal receipt 341.
void printsOneReceipt(fake_library::State& s) {
    s.receipts = {121, 341};
}

// One receipt file that prints one fiscal receipt, in folders of its own;
// the scan's disk calls those given, or the system's.
struct OneReceipt {
    explicit OneReceipt(DiskCalls* calls = nullptr)
        : thread(folders.makeThread(lock, 0, std::nullopt, calls)) {
        writeFile(path, kFiscalReceipt);
        printerBefore();
        fake_library::state().onIrp4 = printsOneReceipt;
    }
    fake_library::Installed fake;
    ScanFolders folders;
    QRecursiveMutex lock;
    const QString path = folders.scan("bon.txt");
    std::unique_ptr<TFolderScanThread> thread;
};

// The library refused the one file for IRP4 once: it waits where it is,
// whole, out of BonERR and unanswered.
void expectRefusedOnceAndWaiting(OneReceipt& one, const std::string& refusal) {
    fake_library::state().onIrp4 = [refusal](fake_library::State& s) { s.irp4Error = refusal; };
    EXPECT_TRUE(one.thread->ProcessOneFile(one.path));
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(readFile(one.path), kFiscalReceipt);
    EXPECT_FALSE(QFile::exists(one.folders.scan("BonERR/bon.txt")));
    EXPECT_FALSE(QFile::exists(one.folders.scan("BonANSWER/bon.txt")));
    EXPECT_FALSE(QFile::exists(one.folders.program("Raspuns/bon.txt")));
}

// Makes `folder` refuse the thread's writes: a plain file in its place, or
// the folder unchangeable; false when the file system cannot.
bool block(const QString& folder, bool plainFile, std::optional<Unchangeable>& guard) {
    if (plainFile) {
        replaceByFile(folder);
        return true;
    }
    guard.emplace(QFile::encodeName(folder).toStdString());
    return guard->ok();
}

const QByteArray kPrintedAnswer = "BONOK=1\r\nNRBON=121\r\nNRDOC=341\r\nNRZ=16";

TEST(ScanPrintsOnceTest, LostAnswersAreSettledByWhatThePrinterDid) {
    using Setup = std::function<void(fake_library::State&)>;
    struct Row {
        const char* name;
        Setup duringIrp4;       // the failure and what the printer did meanwhile
        Setup restart;          // the printer as found at the next start; null: none
        const char* waitTitle;  // the toast while the outcome is unsettled
        int irp4Calls;
        const char* folder;  // where the file ends
        QByteArray answer;   // the compatible answer
    };
    const QByteArray closeLost = kPrintedAnswer +
                                 "\r\nINFO=Casa de marcat a inchis bonul fiscal, desi procesarea a "
                                 "raportat: Timeout la citire. Anularea bonului a esuat!";
    const QByteArray laterLearnt =
        kPrintedAnswer +
        "\r\nINFO=Casa de marcat a inchis bonul fiscal; confirmarea ei s-a "
        "pierdut";
    const auto silent = [](fake_library::State& s) {
        s.irp4Error = "Nu exista comunicare cu casa de marcat. Nu s-a putut face anularea bonului!";
        s.receipts = {121, 340};
        s.fail["IFD81"] = true;
    };
    const Row rows[] = {
        {"close executed, its answer lost",
         [](fake_library::State& s) {
             s.irp4Error = "Timeout la citire.\r\nAnularea bonului a esuat!";
             printsOneReceipt(s);
         },
         nullptr, "", 1, "BonOK", closeLost},
        {"cancelled: a number used, nothing printed",
         [](fake_library::State& s) {
             s.irp4Error = "Bonul a fost anulat!";
             s.receipts = {121, 340};
         },
         nullptr, "", 1, "BonERR", "BONOK=0\r\nERRCODE=\r\nERRINFO=Bonul a fost anulat!"},
        {"printer silent, the receipt closed by the next start", silent,
         [](fake_library::State& s) {
             s.fail.clear();
             printsOneReceipt(s);
         },
         "Casa de marcat nu răspunde", 1, "BonOK", laterLearnt},
        {"printer silent, the receipt cancelled by the next start", silent,
         [](fake_library::State& s) {
             s.fail.clear();
             s.irp4Error.clear();
             s.onIrp4 = [](fake_library::State& again) { again.receipts = {122, 341}; };
         },
         "Casa de marcat nu răspunde", 2, "BonOK", "BONOK=1\r\nNRBON=122\r\nNRDOC=341\r\nNRZ=16"},
        // Handed to the library again, whose usual closing of the receipt
        // left open counts it as this file's.
        {"printer silent, the receipt still open at the next start", silent,
         [](fake_library::State& s) {
             s.fail.clear();
             s.irp4Error.clear();
             s.status.FiscalReceiptOpen = 1;
             s.onIrp4 = printsOneReceipt;
         },
         "Casa de marcat nu răspunde", 2, "BonOK", kPrintedAnswer},
        {"the receipt left open after the failure, settled at the next attempt",
         [](fake_library::State& s) {
             s.irp4Error = "Timeout la citire.";
             s.receipts = {121, 340};
             s.status.FiscalReceiptOpen = 1;
         },
         [](fake_library::State& s) {
             s.irp4Error.clear();
             s.onIrp4 = printsOneReceipt;
         },
         "Bon fiscal rămas deschis", 2, "BonOK", kPrintedAnswer},
        // The close was confirmed: once its numbers are known nothing differs.
        {"printer stalled right after the close, its numbers learnt at the next start",
         [](fake_library::State& s) {
             printsOneReceipt(s);
             s.fail["IFD81"] = true;
         },
         [](fake_library::State& s) { s.fail.clear(); }, "Casa de marcat nu răspunde", 1, "BonOK",
         kPrintedAnswer},
        // The library learnt itself what the printer did: its line, among
        // the receipt's other notes, reaches the answers.
        {"close executed, its answer lost, settled by the library",
         [](fake_library::State& s) {
             s.irp4Info =
                 "Exista un bon fiscal deschis anterior. S-a adaugat comanda de anulare a bonului "
                 "precedent!\r\nConfirmarea casei de marcat s-a pierdut, dar bonul a fost "
                 "tiparit. Bon nr. 121, bonuri fiscale in total: 341.\r\nTotal: 2.50\r\n";
             printsOneReceipt(s);
         },
         nullptr, "", 1, "BonOK",
         kPrintedAnswer +
             "\r\nINFO=Confirmarea casei de marcat s-a pierdut, dar bonul a fost tiparit. Bon "
             "nr. 121, bonuri fiscale in total: 341."},
        // Printed nothing, and no record the scan reads tells the numbers:
        // the printer's counters now are another receipt's.
        {"known to the library's record as printed",
         [](fake_library::State& s) {
             s.irp4Info =
                 "Atentie: fisierul a fost deja tiparit si nu se tipareste din nou. Bonul ramas "
                 "deschis dupa inceperea platii a fost inchis de casa, restul platit in numerar. "
                 "Bon nr. 120, bonuri fiscale in total: 340.\r\n";
             s.receipts = {125, 345};
         },
         nullptr, "", 1, "BonOK",
         "BONOK=1\r\nNRBON=\r\nNRDOC=\r\nNRZ=\r\nINFO=Atentie: fisierul a fost deja "
         "tiparit si nu se tipareste din nou. Bonul ramas deschis dupa inceperea platii a fost "
         "inchis de casa, restul platit in numerar. Bon nr. 120, bonuri fiscale in total: 340. "
         "Bonul a fost tiparit, dar casa de marcat nu a comunicat numerele lui (NRBON, NRDOC)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneReceipt one;
        auto& [fake, folders, lock, path, thread] = one;
        fake_library::state().onIrp4 = row.duringIrp4;

        EXPECT_TRUE(thread->ProcessOneFile(path));
        if (row.restart) {
            // Not answered while the printer cannot tell what it did.
            EXPECT_TRUE(thread->WeAreInFixableError());
            EXPECT_EQ(readFile(path), kFiscalReceipt);
            EXPECT_FALSE(QFile::exists(folders.program("Raspuns/bon.txt")));
            EXPECT_EQ(folders.toastTitles(), QStringList{row.waitTitle});
            thread.reset();
            fake_library::state().onIrp4 = nullptr;
            row.restart(fake_library::state());
            thread = folders.makeThread(lock);
            thread->ProcessOneFile(path);
        }
        EXPECT_EQ(irp4Calls(), row.irp4Calls);
        EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), row.answer);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_TRUE(QFile::exists(folders.scan(QString(row.folder) + "/bon.txt")));
        if (row.answer.startsWith("BONOK=1")) {
            const QByteArray ini = readFile(folders.scan("BonANSWER/bon.txt"));
            EXPECT_TRUE(ini.contains("ErrorCode=0\r\n"));
            // Both answers carry the same line.
            const qsizetype info = row.answer.indexOf("INFO=");
            if (info >= 0) {
                EXPECT_TRUE(ini.contains("Info=" + row.answer.mid(info + 5) + "\r\n"))
                    << ini.toStdString();
            }
        }
    }
}

TEST(ScanPrintsOnceTest, APrintedFileThatCannotLeaveIsNeverPrintedAgain) {
    struct Row {
        const char* name;
        const char* blocked;  // the folder that refuses, inside the scan folder
        bool plainFile;       // replaced by a plain file, else unchangeable
    };
    const Row rows[] = {
        {"BonOK not writable", "BonOK", false},
        {"BonOK a plain file", "BonOK", true},
        {"source cannot be removed", "", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneReceipt one;
        auto& [fake, folders, lock, path, thread] = one;
        const QString blocked = folders.scan(row.blocked);
        std::optional<Unchangeable> guard;
        if (!block(blocked, row.plainFile, guard)) {
            GTEST_SKIP() << "this file system cannot make a folder unchangeable";
        }

        EXPECT_TRUE(thread->ProcessOneFile(path));
        EXPECT_EQ(irp4Calls(), 1);
        EXPECT_EQ(readFile(path), kFiscalReceipt);
        EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
        EXPECT_TRUE(readFile(folders.scan("BonANSWER/bon.txt")).contains("ErrorCode=0\r\n"));
        EXPECT_TRUE(folders.toastTitles().contains("Fișierul nu a putut fi mutat"));
        EXPECT_TRUE(folders.logged("Move failed", llError));
        EXPECT_EQ(folders.history().size(), 1);

        // The next pass passes it over, and a copy that reached BonOK is
        // made once: a mark put on it stays.
        const QString copy = folders.scan("BonOK/bon.txt");
        const auto marked = QFile::Permissions(QFile::ReadOwner | QFile::WriteOwner);
        const bool copied = QFileInfo(copy).isFile() && QFile::setPermissions(copy, marked);
        EXPECT_FALSE(thread->ProcessOneFile(path));
        EXPECT_EQ(irp4Calls(), 1);
        if (copied) {
            EXPECT_FALSE(QFile::permissions(copy) & (QFile::ReadGroup | QFile::ReadOther));
        }

        // A restart. A folder that is a plain file stops the thread from
        // starting at all; the others are still passed over, told once, with
        // the answers the point of sale has not taken kept, and one it took
        // written again.
        QFile::remove(folders.program("Raspuns/bon.txt"));
        thread.reset();
        folders.toastTitles();
        folders.toasts.clear();
        if (row.plainFile) {
            EXPECT_THROW(folders.makeThread(lock), std::runtime_error);
            putFolderBack(blocked);
        }
        thread = folders.makeThread(lock);
        EXPECT_FALSE(thread->ProcessOneFile(path));
        EXPECT_EQ(irp4Calls(), 1);
        EXPECT_EQ(folders.toastTitles(), QStringList{"Bon deja tipărit"});
        // Told with what became of it: moved once its folder is back.
        EXPECT_TRUE(folders.toasts.back()[2].startsWith(
            "Fișierul a fost tipărit mai devreme (NRBON=121); nu se tipărește din nou. "));
        EXPECT_TRUE(folders.toasts.back()[2].endsWith(
            row.plainFile ? "A fost mutat în BonOK."
                          : "Nu a putut fi mutat din folderul de scanare; rămâne acolo și se "
                            "încearcă din nou."))
            << folders.toasts.back()[2].toStdString();
        EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
        EXPECT_TRUE(readFile(folders.scan("BonANSWER/bon.txt")).contains("ErrorCode=0\r\n"));

        // Once the folder is mended the file goes to BonOK, still unprinted.
        if (!row.plainFile) {
            EXPECT_FALSE(thread->ProcessOneFile(path));
            EXPECT_TRUE(QFile::exists(path));
            guard->release();
            EXPECT_FALSE(thread->ProcessOneFile(path));
        }
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_EQ(readFile(folders.scan("BonOK/bon.txt")), kFiscalReceipt);
        EXPECT_EQ(irp4Calls(), 1);

        // A second sale with the same bytes is another file: it prints.
        writeFile(path, kFiscalReceipt);
        fake_library::state().onIrp4 = [](fake_library::State& s) { s.receipts = {122, 342}; };
        EXPECT_TRUE(thread->ProcessOneFile(path));
        EXPECT_EQ(irp4Calls(), 2);
    }
}

// A printed file that could not leave, renamed in the scan folder (an
// operator trying it again): after a restart it is answered as printed
// earlier under its new name, never printed again.
TEST(ScanPrintsOnceTest, ARenamedPrintedFileThatCannotLeaveIsNotPrintedAgain) {
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    std::optional<Unchangeable> guard;
    if (!block(folders.scan("BonOK"), false, guard)) {
        GTEST_SKIP() << "this file system cannot make a folder unchangeable";
    }
    EXPECT_TRUE(thread->ProcessOneFile(path));
    EXPECT_EQ(irp4Calls(), 1);
    const QString renamed = folders.scan("bon-retry.txt");
    ASSERT_TRUE(QFile::rename(path, renamed));

    thread.reset();
    thread = folders.makeThread(lock);
    EXPECT_FALSE(thread->ProcessOneFile(renamed));
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(readFile(folders.program("Raspuns/bon-retry.txt")), kPrintedAnswer);
    EXPECT_TRUE(readFile(folders.scan("BonANSWER/bon-retry.txt")).contains("ErrorCode=0\r\n"));
}

TEST(ScanPrintsOnceTest, AnAnswerThatCannotBeWrittenIsToldAndTheReceiptStaysPrinted) {
    struct Row {
        const char* name;
        bool compatible;  // Raspuns, else BonANSWER
        bool plainFile;
    };
    const Row rows[] = {
        {"Raspuns not writable", true, false},
        {"Raspuns a plain file", true, true},
        {"BonANSWER not writable", false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneReceipt one;
        auto& [fake, folders, lock, path, thread] = one;
        const QString blocked =
            row.compatible ? folders.program("Raspuns") : folders.scan("BonANSWER");
        std::optional<Unchangeable> guard;
        if (!block(blocked, row.plainFile, guard)) {
            GTEST_SKIP() << "this file system cannot make a folder unchangeable";
        }

        EXPECT_TRUE(thread->ProcessOneFile(path));
        EXPECT_EQ(irp4Calls(), 1);
        // Kept in the scan folder until its answers are written: the record
        // keeps it from a second print.
        EXPECT_EQ(readFile(path), kFiscalReceipt);
        EXPECT_FALSE(QFile::exists(folders.scan("BonOK/bon.txt")));
        EXPECT_FALSE(thread->ProcessOneFile(path));
        EXPECT_EQ(irp4Calls(), 1);
        if (row.compatible) {
            EXPECT_TRUE(readFile(folders.scan("BonANSWER/bon.txt")).contains("ErrorCode=0\r\n"));
        } else {
            EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
        }
        EXPECT_TRUE(folders.toastTitles().contains("Răspunsul nu a putut fi scris"));
        EXPECT_TRUE(folders.logged(row.compatible ? "WriteRaspunsFile failed for Compatible bon.txt"
                                                  : "WriteRaspunsFile failed for Orvel bon.txt",
                                   llError));
        EXPECT_TRUE(folders.logged("bon.txt", llOK));

        // Writable again: a later pass writes the answer the point of sale
        // still waits for.
        if (row.plainFile) {
            putFolderBack(blocked);
        } else {
            guard->release();
        }
        thread->start();
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(folders.scan("BonOK/bon.txt")); }));
        thread->requestInterruption();
        thread->wait();
        EXPECT_FALSE(QFile::exists(path));
        if (row.compatible) {
            EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
        } else {
            EXPECT_TRUE(readFile(folders.scan("BonANSWER/bon.txt")).contains("ErrorCode=0\r\n"));
        }
        EXPECT_EQ(irp4Calls(), 1);
    }
}

std::filesystem::path native(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

PrintedFileJournal::FileIdentity identityOf(const QString& path) {
    std::string error;
    const auto identity = PrintedFileJournal::fingerprint(native(path), error);
    EXPECT_TRUE(identity) << error;
    return identity.value_or(PrintedFileJournal::FileIdentity{});
}

// The record of printed files the scan of `folders` keeps.
std::filesystem::path recordOf(const ScanFolders& folders) {
    return native(folders.program("BonuriTiparite.dat"));
}

// The library prints the file, and the scan's record then fails a read as
// the print is recorded (another process's write sends that read to the
// disk): the print is left unrecorded, its flight on record.
void printUnrecorded(OneReceipt& one, receipt_test::FailingDisk& disk) {
    const std::filesystem::path record = recordOf(one.folders);
    const std::filesystem::path database = record.string() + ".db";
    fake_library::state().onIrp4 = [record, database, &disk](fake_library::State& s) {
        printsOneReceipt(s);
        ASSERT_TRUE(PrintedFileJournal(record).check());
        disk.countReads({database}, 1);
    };
    EXPECT_TRUE(one.thread->ProcessOneFile(one.path));
    disk.stopCounting();
    EXPECT_TRUE(disk.failed());
}

// What a power cut leaves must never be a printed file moved away with its
// answers empty or missing, nor a record that forgot a file whose move the
// disk lost: both answers' bytes reach the disk before their names, their
// names before the file moves, and the move (in both folders) before the
// record forgets the file.
TEST(ScanPrintsOnceTest, TheAnswersAreOnTheDiskBeforeThePrintedFileMoves) {
    using Call = RecordingDiskCalls::Call;
    RecordingDiskCalls calls;
    OneReceipt one(&calls);
    auto& [fake, folders, lock, path, thread] = one;
    const auto identity = identityOf(path);
    PrintedFileJournal record(recordOf(folders));
    calls.noteAt = [&](const Call& call) {
        return call.op == "syncFolder" && record.findPrinted(identity).printed ? "on record" : "";
    };

    EXPECT_TRUE(thread->ProcessOneFile(path));
    calls.noteAt = nullptr;
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(readFile(folders.scan("BonOK/bon.txt")), kFiscalReceipt);
    EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
    EXPECT_FALSE(record.findPrinted(identity).printed);

    SCOPED_TRACE(calls.shown());
    const auto at = [&](const char* op, const std::filesystem::path& from,
                        const std::filesystem::path& to = {}) {
        return calls.find([&](const Call& c) {
            return c.op == op && (from.empty() || c.from == from) && (to.empty() || c.to == to);
        });
    };
    const std::filesystem::path scan = native(folders.scan());
    const std::filesystem::path bonOk = native(folders.scan("BonOK"));
    std::vector<int> answersNamed;
    std::vector<int> answerFoldersSynced;
    for (const std::filesystem::path& folder :
         {native(folders.scan("BonANSWER")), native(folders.program("Raspuns"))}) {
        const std::filesystem::path temporary = WholeFileWriter::temporaryFor(folder / "bon.txt");
        const int synced = at("syncData", temporary);
        const int named = at("rename", temporary, folder / "bon.txt");
        ASSERT_GE(synced, 0);
        EXPECT_LT(synced, named);
        answersNamed.push_back(named);
        answerFoldersSynced.push_back(at("syncFolder", folder));
    }
    const int takenAside = at("renameNoReplace", native(path));
    const int moved = at("rename", {}, bonOk / "bon.txt");
    const int destinationSynced = at("syncFolder", bonOk);
    const int sourceSynced = at("syncFolder", scan);
    for (const int named : answersNamed) {
        for (const int synced : answerFoldersSynced) {
            EXPECT_LT(named, synced);
            EXPECT_LT(synced, takenAside);
        }
    }
    EXPECT_LT(takenAside, moved);
    EXPECT_LT(moved, destinationSynced);
    EXPECT_LT(moved, sourceSynced);
    ASSERT_GE(sourceSynced, 0);
    // Forgotten only once the move is on the disk in both folders.
    EXPECT_EQ(
        calls.calls()[static_cast<std::size_t>(std::max(sourceSynced, destinationSynced))].note,
        "on record");
}

// A folder the file system cannot sync at all (EINVAL) counts as synced: the
// printed file goes to BonOK as usual. One whose sync fails (EIO, a failing
// disk) keeps the printed file on record until the sync succeeds: answers
// whose folders fail keep it in the scan folder, never printed again, the
// answers written again later; a move whose folders fail keeps it on record
// in BonOK. Either is logged once and tried again after a wait that doubles,
// not at each pass.
TEST(ScanPrintsOnceTest, AFolderThatCannotBeSyncedKeepsThePrintedFileOnRecordUntilItIs) {
    struct Row {
        const char* name;
        int error;
        bool answerFoldersFail;
        bool moveFoldersFail;
    };
    const Row rows[] = {
        {"a file system without folder syncs", EINVAL, true, true},
        {"the answers' folders fail", EIO, true, false},
        {"the move's folders fail", EIO, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RecordingDiskCalls calls;
        calls.refusedError = row.error;
        OneReceipt one(&calls);
        auto& [fake, folders, lock, path, thread] = one;
        const auto identity = identityOf(path);
        PrintedFileJournal record(recordOf(folders));
        std::vector<std::filesystem::path> failingFolders;
        if (row.answerFoldersFail) {
            failingFolders = {native(folders.scan("BonANSWER")),
                              native(folders.program("Raspuns"))};
        }
        if (row.moveFoldersFail) {
            failingFolders.push_back(native(folders.scan("BonOK")));
            failingFolders.push_back(native(folders.scan()));
        }
        std::atomic<bool> failing{true};
        calls.refuse = [&](const RecordingDiskCalls::Call& call) {
            return failing && call.op == "syncFolder" &&
                   std::find(failingFolders.begin(), failingFolders.end(), call.from) !=
                       failingFolders.end();
        };
        const auto mostSyncsOfAFailingFolder = [&] {
            const std::vector<RecordingDiskCalls::Call> all = calls.calls();
            long most = 0;
            for (const std::filesystem::path& folder : failingFolders) {
                most =
                    std::max<long>(most, std::count_if(all.begin(), all.end(), [&](const auto& c) {
                                       return c.op.rfind("syncFolder", 0) == 0 && c.from == folder;
                                   }));
            }
            return most;
        };
        const auto lastAnswerWrite = [&] {
            return calls.findLast([&](const RecordingDiskCalls::Call& c) {
                return c.op == "rename" && c.to == native(folders.scan("BonANSWER/bon.txt"));
            });
        };
        const auto toldOfSyncs = [&] {
            QCoreApplication::processEvents();
            return std::count_if(folders.log.begin(), folders.log.end(), [](const LogLine& line) {
                return line.text.contains("nu poate fi sincronizat");
            });
        };

        EXPECT_TRUE(thread->ProcessOneFile(path));
        EXPECT_EQ(irp4Calls(), 1);
        if (row.error == EIO) {
            EXPECT_EQ(QFile::exists(path), row.answerFoldersFail);
            EXPECT_EQ(QFile::exists(folders.scan("BonOK/bon.txt")), row.moveFoldersFail);
            EXPECT_TRUE(record.findPrinted(identity).printed);
            EXPECT_EQ(toldOfSyncs(), 1);
            // An idle spell of the running scan: a try after a second, none
            // after the next two.
            const long syncs = mostSyncsOfAFailingFolder();
            const int written = lastAnswerWrite();
            thread->start();
            QThread::msleep(2000);
            EXPECT_LE(mostSyncsOfAFailingFolder() - syncs, 2) << calls.shown();
            EXPECT_EQ(irp4Calls(), 1);
            EXPECT_TRUE(record.findPrinted(identity).printed);
            if (row.answerFoldersFail) {
                EXPECT_TRUE(QFile::exists(path));
                EXPECT_GT(lastAnswerWrite(), written) << calls.shown();
            }
            failing = false;
        }
        EXPECT_TRUE(waitUntil(
            [&] { return !QFile::exists(path) && !record.findPrinted(identity).printed; }));
        thread->requestInterruption();
        thread->wait();
        EXPECT_EQ(irp4Calls(), 1);
        EXPECT_EQ(readFile(folders.scan("BonOK/bon.txt")), kFiscalReceipt);
        EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
        EXPECT_EQ(toldOfSyncs(), row.error == EIO ? 1 : 0);
    }
}

// An answer the folder refused is not lost with the thread: the printed file
// stays in the scan folder, and the next start answers it from the record,
// moves it, and prints nothing.
TEST(ScanPrintsOnceTest, AnAnswerRefusedUntilARestartIsWrittenThenWithoutASecondPrint) {
    fake_library::Installed fake;
    ScanFolders folders;
    QRecursiveMutex lock;
    const QString path = folders.scan("bon.txt");
    const std::filesystem::path answers = native(folders.program("Raspuns"));
    RecordingDiskCalls refusing;
    refusing.refuse = [&](const RecordingDiskCalls::Call& call) {
        return call.op == "rename" && call.to.parent_path() == answers;
    };
    auto thread = folders.makeThread(lock, 0, std::nullopt, &refusing);
    writeFile(path, kFiscalReceipt);
    printerBefore();
    fake_library::state().onIrp4 = printsOneReceipt;

    EXPECT_TRUE(thread->ProcessOneFile(path));
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(readFile(path), kFiscalReceipt);
    EXPECT_FALSE(QFile::exists(folders.program("Raspuns/bon.txt")));
    EXPECT_FALSE(QFile::exists(folders.scan("BonOK/bon.txt")));
    EXPECT_TRUE(folders.toastTitles().contains("Răspunsul nu a putut fi scris"));

    thread.reset();
    thread = folders.makeThread(lock);
    thread->start();
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(folders.scan("BonOK/bon.txt")); }));
    thread->requestInterruption();
    thread->wait();
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
    EXPECT_TRUE(readFile(folders.scan("BonANSWER/bon.txt")).contains("ErrorCode=0\r\n"));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readFile(folders.scan("BonOK/bon.txt")), kFiscalReceipt);
}

TEST(ScanPrintsOnceTest, AnUnusableRecordKeepsTheScanFromStarting) {
    struct Row {
        const char* name;
        // Prepares the place inside `root` and returns the record's path.
        std::function<QString(const QString& root)> record;
    };
    const Row rows[] = {
        {"the record is a folder",
         [](const QString& root) {
             QDir().mkpath(root + "/record");
             return root + "/record";
         }},
        {"its folder is a plain file",
         [](const QString& root) {
             writeFile(root + "/plain", "x");
             return root + "/plain/record";
         }},
        {"the record is a link",
         [](const QString& root) {
             writeFile(root + "/elsewhere", "");
             QFile::link(root + "/elsewhere", root + "/record");
             return root + "/record";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake_library::Installed fake;
        ScanFolders folders;
        QRecursiveMutex lock;
        ASSERT_TRUE(QDir().mkpath(folders.program()));
        TFolderScanThread::Options options;
        options.programFolder = folders.program();
        options.journalFile = row.record(folders.program());
        try {
            TFolderScanThread thread(lock, 20, folders.scan(), nullptr, options);
            ADD_FAILURE() << "the scan was made";
        } catch (const std::runtime_error& error) {
            const QString text = QString::fromUtf8(error.what());
            EXPECT_TRUE(text.startsWith("Registrul bonurilor tiparite nu poate fi"))
                << error.what();
            EXPECT_TRUE(text.contains(folders.program())) << error.what();
        }
        EXPECT_EQ(irp4Calls(), 0);
    }
}

// A printed file that could not leave the scan folder, and its record then
// unreadable: with a page of the index written over the restarted scan does
// not start; with one read of it failing in the running scan the file stays,
// unprinted, out of BonERR and unanswered (the answers of its print kept),
// until the record reads again and it is answered as printed.
TEST(ScanPrintsOnceTest, APrintedFileIsNotPrintedAgainWhileItsRecordCannotBeRead) {
    receipt_test::FailingDisk disk;
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    std::optional<Unchangeable> guard;
    if (!block(folders.scan("BonOK"), false, guard)) {
        GTEST_SKIP() << "this file system cannot make a folder unchangeable";
    }
    EXPECT_TRUE(thread->ProcessOneFile(path));
    EXPECT_EQ(irp4Calls(), 1);
    const std::filesystem::path database = recordOf(folders).string() + ".db";
    const QString databasePath = QString::fromStdString(database.string());

    thread.reset();
    const QByteArray intact = readFile(databasePath);
    receipt_test::damagePage(database, "printed_by_identity");
    try {
        folders.makeThread(lock);
        ADD_FAILURE() << "the scan was made";
    } catch (const std::runtime_error& error) {
        const QString text = QString::fromUtf8(error.what());
        EXPECT_TRUE(
            text.startsWith("Evidența bonurilor tipărite: Printarea s-a oprit: "
                            "Registrul bonurilor tiparite nu poate fi citit: " +
                            databasePath))
            << error.what();
        EXPECT_TRUE(text.contains("malformed")) << error.what();
    }
    EXPECT_EQ(irp4Calls(), 1);

    receipt_test::mendRecord(database, intact.toStdString());
    thread = folders.makeThread(lock);
    // Another process's write sends the scan's next look to the disk again.
    ASSERT_TRUE(PrintedFileJournal(recordOf(folders)).check());
    disk.failRead(database, receipt_test::rootPageOf(database, "printed_by_identity").offset);
    folders.toastTitles();
    folders.toasts.clear();
    EXPECT_TRUE(thread->ProcessOneFile(path));
    EXPECT_TRUE(disk.failed());
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(readFile(path), kFiscalReceipt);
    EXPECT_FALSE(QFile::exists(folders.scan("BonERR/bon.txt")));
    EXPECT_TRUE(folders.logged("nu poate fi citit: " + databasePath, llError));
    EXPECT_TRUE(folders.logged("Input/output error", llError));
    EXPECT_EQ(folders.toastTitles(), QStringList{"Evidența bonurilor tipărite"});
    EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
    EXPECT_TRUE(readFile(folders.scan("BonANSWER/bon.txt")).contains("ErrorCode=0\r\n"));

    // Taken by the point of sale meanwhile: written again from the record.
    QFile::remove(folders.program("Raspuns/bon.txt"));
    EXPECT_FALSE(thread->ProcessOneFile(path));
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
}

// A read of the record failing as a print made is recorded: the file is
// answered printed, and the log says that the record could not record it,
// with the record's words, then and when the next file settles the flight it
// left; no confirmation was lost. So is the library's record failing as it
// records a print, which the library tells in the print's info.
TEST(ScanPrintsOnceTest, ARecordFailingAsAPrintIsRecordedIsToldAsSuch) {
    receipt_test::FailingDisk& disk = programDisk();
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    const std::filesystem::path database = recordOf(folders).string() + ".db";
    const QString unrecorded =
        "Bonul a fost tipărit, dar evidența bonurilor tipărite nu l-a putut înregistra: "
        "Registrul bonurilor tiparite nu poate fi citit: " +
        QString::fromStdString(database.string());
    printUnrecorded(one, disk);
    EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
    EXPECT_TRUE(folders.logged("bon.txt: " + unrecorded, llError));

    const QString next = folders.scan("next.txt");
    writeFile(next, kFiscalReceipt);
    const std::string libraryError =
        "Registrul bonurilor tiparite nu poate fi citit: /stare/library-printed-files.db: "
        "Input/output error";
    fake_library::state().onIrp4 = [](fake_library::State& s) { s.receipts = {122, 342}; };
    fake_library::state().irp4Info =
        "Vanzarile si Platile sunt egale!  Vanzari = 250, Plati = 250\r\n" + libraryError + "\r\n";
    EXPECT_TRUE(thread->ProcessOneFile(next));
    EXPECT_EQ(irp4Calls(), 2);
    EXPECT_TRUE(
        readFile(folders.program("Raspuns/next.txt")).startsWith("BONOK=1\r\nNRBON=122\r\n"));
    EXPECT_TRUE(folders.logged("bon.txt: " + unrecorded, llWarning));
    EXPECT_TRUE(folders.logged("(NRBON=121)", llWarning));
    EXPECT_FALSE(folders.logged("confirmarea ei s-a pierdut", llWarning));
    EXPECT_TRUE(folders.logged(
        "next.txt: Bonul a fost tipărit, dar registrul bibliotecii nu l-a putut înregistra: " +
            QString::fromStdString(libraryError),
        llError));
}

// A printed file put back into the scan folder (the library's record holds
// it, as IRP4 printed it): not printed again, moved to BonOK with its
// answers, and told so alike in the log and a toast.
TEST(ScanPrintsOnceTest, APrintedFilePutBackIsToldAsPrintedEarlierAndMoved) {
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    PrintedFileJournal library(PrintedFileJournal::defaultFile(PrintedFileJournal::kLibraryName));
    ASSERT_TRUE(library.markPrinted({identityOf(path),
                                     {121, 341, 15},
                                     "",
                                     TKastraCashRegister::GetSerialNumber().toStdString()}))
        << library.lastError();
    EXPECT_FALSE(thread->ProcessOneFile(path));
    EXPECT_EQ(irp4Calls(), 0);
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(readFile(folders.scan("BonOK/bon.txt")), kFiscalReceipt);
    EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
    const QString told =
        "Fișierul a fost tipărit mai devreme (NRBON=121); nu se tipărește din nou. A fost mutat "
        "în BonOK.";
    EXPECT_TRUE(folders.logged("bon.txt: " + told, llWarning));
    EXPECT_EQ(folders.toastTitles(), QStringList{"Bon deja tipărit"});
    EXPECT_EQ(folders.toasts.back()[2], told);
}

// A read of the scan's record the disk has refused for minutes (since a scan
// run earlier met it first) is told with the way on: the rescue's command.
TEST(ScanPrintsOnceTest, AReadRefusedForMinutesIsToldWithTheRescue) {
    receipt_test::FailingDisk& disk = programDisk();
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    const std::filesystem::path database = recordOf(folders).string() + ".db";
    std::string error;
    const auto identity = PrintedFileJournal::fingerprint(
        std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    ASSERT_TRUE(identity) << error;
    // Started anew: the record's pages are in its database file, not in its
    // log, where the reads below fail.
    thread.reset();
    thread = folders.makeThread(lock);
    // Another process's write sends the scan's next look to the disk again.
    ASSERT_TRUE(PrintedFileJournal(recordOf(folders)).check());
    {
        PrintedFileJournal earlier(recordOf(folders),
                                   [] { return static_cast<std::int64_t>(::time(nullptr)) - 600; });
        disk.failRead(database, receipt_test::rootPageOf(database, "printed_by_identity").offset);
        EXPECT_FALSE(earlier.findPrinted(*identity).read);
    }
    disk.failRead(database, receipt_test::rootPageOf(database, "printed_by_identity").offset);
    EXPECT_TRUE(thread->ProcessOneFile(path));
    EXPECT_TRUE(disk.failed());
    EXPECT_EQ(irp4Calls(), 0);
    const QString wayOn =
        "; dacă eroarea nu trece, opriți aplicația și orice program care folosește biblioteca, "
        "apoi rulați: scripts/rescue-record " +
        QString::fromStdString(database.string());
    EXPECT_TRUE(folders.logged(wayOn, llError));
    EXPECT_TRUE(std::any_of(folders.toasts.begin(), folders.toasts.end(),
                            [&](const QStringList& toast) { return toast[2].contains(wayOn); }));
}

// The scan's record with a leaf of entries the disk refuses every time,
// which its look for gone files meets again and again: every file prints,
// is answered and recorded, and printing never stops.
TEST(ScanPrintsOnceTest, ALeafOfItsRecordTheDiskRefusesStopsNoPrinting) {
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    const std::filesystem::path record = recordOf(folders);
    const std::filesystem::path database = record.string() + ".db";
    thread.reset();
    ASSERT_NO_FATAL_FAILURE(receipt_test::fillRecord(record, 120));
    const receipt_test::LeafOf leaf = receipt_test::leafOf(database, "printed", 1);
    const receipt_test::RefusedSystemReads refused(database, leaf.page.offset, leaf.page.pageSize);
    thread = folders.makeThread(lock);
    fake_library::state().onIrp4 = [](fake_library::State& s) {
        ++s.receipts.LastReceiptNum;
        ++s.receipts.TotalReceiptCounter;
    };
    for (int i = 0; i < 10; ++i) {
        const QString file = folders.scan(QStringLiteral("bon%1.txt").arg(i));
        writeFile(file, kFiscalReceipt);
        EXPECT_TRUE(thread->ProcessOneFile(file));
        EXPECT_TRUE(QFile::exists(folders.scan(QStringLiteral("BonOK/bon%1.txt").arg(i)))) << i;
    }
    EXPECT_EQ(irp4Calls(), 10);
    EXPECT_GT(receipt_test::RefusedSystemReads::refused(), 0)
        << "the look for gone files met the leaf";
    EXPECT_FALSE(folders.logged("Printarea s-a oprit", llError));
    EXPECT_FALSE(folders.logged("nu l-a putut înregistra", llError));
    EXPECT_FALSE(std::filesystem::exists(PrintedFileJournal::damageMark(database)));
}

// The flight a print left whose entry could not be written is settled as
// such by a scan started anew too, which no longer remembers the print: no
// confirmation was lost.
TEST(ScanPrintsOnceTest, APrintLeftUnrecordedIsToldAsSuchAfterARestart) {
    receipt_test::FailingDisk& disk = programDisk();
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    printUnrecorded(one, disk);
    EXPECT_TRUE(folders.logged(
        "bon.txt: Bonul a fost tipărit, dar evidența bonurilor tipărite nu l-a putut înregistra",
        llError));
    thread.reset();

    thread = folders.makeThread(lock);
    const QString next = folders.scan("next.txt");
    writeFile(next, kFiscalReceipt);
    fake_library::state().onIrp4 = [](fake_library::State& s) { s.receipts = {122, 342}; };
    EXPECT_TRUE(thread->ProcessOneFile(next));
    EXPECT_TRUE(folders.logged(
        "bon.txt: Bonul a fost tipărit, dar evidența bonurilor tipărite nu l-a putut înregistra "
        "(NRBON=121)",
        llWarning));
    EXPECT_FALSE(folders.logged("confirmarea ei s-a pierdut", llWarning));
}

// The library's record of IRP4 cannot be read for a moment: the library
// refuses the file. Whether another copy printed the file is unknown, so it
// is neither printed nor told "not printed": it stays, out of BonERR.
// (Damage, which stays, stops the scan: ScanStopTest.)
TEST(ScanPrintsOnceTest, AFileTheLibrarysRecordCannotTellAboutWaits) {
    const std::string lead =
        "Bonul nu a fost tiparit: registrul bonurilor tiparite nu poate spune daca fisierul a "
        "fost deja tiparit. ";
    // A read that failed, and a record the library could not even open.
    const std::string refusals[] = {
        std::string(lead)
            .append(PrintedFileJournal::kUnreadable)
            .append(": /state/library-printed-files.db: Input/output error"),
        lead +
            "Registrul bonurilor tiparite nu poate fi deschis: "
            "/state/library-printed-files.db: Too many levels of symbolic links; nu a fost "
            "modificat.",
    };
    for (const std::string& refusal : refusals) {
        SCOPED_TRACE(refusal);
        OneReceipt one;
        ScanFolders& folders = one.folders;
        expectRefusedOnceAndWaiting(one, refusal);
        // The lead said once, in the application's words, then the
        // library's detail.
        const QString said =
            "Bonul nu a fost tipărit: evidența bonurilor tipărite nu poate spune dacă fișierul a "
            "fost deja tipărit; fișierul rămâne în folderul de scanare. " +
            QString::fromStdString(refusal.substr(lead.size()));
        EXPECT_TRUE(folders.logged("bon.txt: " + said, llError));
        EXPECT_EQ(folders.toastTitles(), QStringList{"Evidența bonurilor tipărite"});
        EXPECT_EQ(folders.toasts.back()[2], said);
        EXPECT_FALSE(folders.logged("Printarea s-a oprit", llError));
    }
}

// The library began the file's receipt and its printer has not told yet
// whether it ended (it stalled, or went away, after the scan's own reads):
// the file waits, unanswered and out of BonERR, as for a silent printer.
TEST(ScanPrintsOnceTest, AFileWhoseReceiptsEndTheLibraryCannotTellWaits) {
    const std::string refusal =
        std::string(PrintedFileJournal::kFlightUntold) +
        "; fisierul nu primeste alt raspuns pana cand casa de marcat raspunde.\r\n"
        "Eroare la citirea datelor de la casa e marcat: Timeout";
    OneReceipt one;
    ScanFolders& folders = one.folders;
    expectRefusedOnceAndWaiting(one, refusal);
    EXPECT_TRUE(folders.logged("bon.txt: Casa de marcat nu răspunde", llWarning));
    EXPECT_EQ(folders.toastTitles(), QStringList{"Casa de marcat nu răspunde"});
}

// A record found damaged while the scan runs (seen twice: it stays until
// the record is rescued) stops the scan, as one found damaged at its start
// does: the scan's own record or the library's of IRP4, found by the scan's
// look or by the library, which refuses the file. The file it was found on
// and the new sale after it stay unprinted, unanswered (an answer already
// there kept when the scan found it) and out of BonERR; the log and a toast
// say why and how to rescue the record, and no scan starts again until it
// is rescued.
TEST(ScanStopTest, ARecordFoundDamagedStopsTheScan) {
    enum class Finder { ScanInLibrarys, LibraryItself, ScanInOwn };
    const struct {
        const char* what;
        Finder finder;
    } rows[] = {
        {"the scan's look into the library's record", Finder::ScanInLibrarys},
        {"the library, which refuses the file", Finder::LibraryItself},
        {"the scan's look into its own record", Finder::ScanInOwn},
    };
    // A state folder of the test's own: a library loaded by an earlier test
    // keeps the process's record open.
    QTemporaryDir state;
    const struct Restore {
        QByteArray value;
        ~Restore() { qputenv("XDG_STATE_HOME", value); }
    } restore{qgetenv("XDG_STATE_HOME")};
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    const std::filesystem::path library =
        PrintedFileJournal::defaultFile(PrintedFileJournal::kLibraryName);
    const std::filesystem::path libraryDatabase = library.string() + ".db";
    const auto clearLibrary = [&] {
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::filesystem::remove(libraryDatabase.string() + suffix);
        }
        std::filesystem::remove(PrintedFileJournal::damageMark(libraryDatabase));
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        clearLibrary();
        fake_library::Installed fake;
        ScanFolders folders;
        QRecursiveMutex lock;
        ASSERT_TRUE(QDir().mkpath(folders.program("Raspuns")));
        ASSERT_TRUE(QDir().mkpath(folders.scan()));
        const std::filesystem::path record =
            row.finder == Finder::ScanInOwn ? recordOf(folders) : library;
        const std::filesystem::path database = record.string() + ".db";
        // The file whose entry is on the damaged page, and a new sale after it.
        const QString damaged = folders.scan("a.txt");
        const QString fresh = folders.scan("b.txt");
        writeFile(damaged, kFiscalReceipt);
        writeFile(fresh, kFiscalReceipt);
        writeFile(folders.program("Raspuns/a.txt"), "an earlier answer");
        printerBefore();
        std::string error;
        const auto entry = PrintedFileJournal::fingerprint(
            std::filesystem::path(QFile::encodeName(damaged).toStdString()), error);
        ASSERT_TRUE(entry) << error;
        // A page of entries written over: the first check, which reads the
        // indexes, passes; the look for the file's entry meets it.
        const auto spoil = [&] {
            ASSERT_TRUE(PrintedFileJournal(record).markPrinted({*entry, {1, 1, 0}, "", "SN"}));
            receipt_test::damagePage(database, "printed");
        };
        if (row.finder == Finder::LibraryItself) {
            fake_library::state().onIrp4 = [&](fake_library::State& s) {
                spoil();
                PrintedFileJournal seen(record);
                EXPECT_FALSE(seen.findPrinted(*entry).read);
                s.irp4Error =
                    "Bonul nu a fost tiparit: registrul bonurilor tiparite nu poate spune daca "
                    "fisierul a fost deja tiparit. " +
                    seen.lastError();
            };
        } else {
            fake_library::state().onIrp4 = printsOneReceipt;
            spoil();
        }
        std::unique_ptr<TFolderScanThread> thread = folders.makeThread(lock);
        thread->start();
        EXPECT_TRUE(waitUntil([&] { return thread->isFinished(); }, 20000));
        thread->requestInterruption();
        thread->wait();
        EXPECT_EQ(irp4Calls(), row.finder == Finder::LibraryItself ? 1 : 0);
        for (const QString& name : {QStringLiteral("a.txt"), QStringLiteral("b.txt")}) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_EQ(readFile(folders.scan(name)), kFiscalReceipt);
            EXPECT_FALSE(QFile::exists(folders.scan("BonERR/" + name)));
            EXPECT_FALSE(QFile::exists(folders.scan("BonANSWER/" + name)));
        }
        // One the scan found is not handed to the library, whose earlier
        // answer then stays.
        if (row.finder != Finder::LibraryItself) {
            EXPECT_EQ(readFile(folders.program("Raspuns/a.txt")), "an earlier answer");
        }
        EXPECT_FALSE(QFile::exists(folders.program("Raspuns/b.txt")));
        const QString databasePath = QString::fromStdString(database.string());
        EXPECT_TRUE(
            folders.logged("Printarea s-a oprit: Registrul bonurilor tiparite nu poate "
                           "fi citit: " +
                               databasePath,
                           llError));
        EXPECT_TRUE(folders.logged("scripts/rescue-record " + databasePath, llError));
        EXPECT_TRUE(folders.toastTitles().contains("Evidența bonurilor tipărite"));
        EXPECT_TRUE(std::filesystem::exists(PrintedFileJournal::damageMark(database)));
        // Started again (as the window does once the scan ended), it is
        // refused, saying why.
        try {
            folders.makeThread(lock);
            ADD_FAILURE() << "the scan was made";
        } catch (const std::runtime_error& refused) {
            const QString text = QString::fromUtf8(refused.what());
            EXPECT_TRUE(
                text.startsWith("Evidența bonurilor tipărite: Printarea s-a oprit: "
                                "Registrul bonurilor tiparite nu poate fi citit: " +
                                databasePath))
                << refused.what();
            EXPECT_TRUE(text.contains("scripts/rescue-record " + databasePath)) << refused.what();
        }
        EXPECT_EQ(irp4Calls(), row.finder == Finder::LibraryItself ? 1 : 0);
        thread.reset();
        clearLibrary();
    }
}

TEST(ScanPrintsOnceTest, AReceiptInFlightOnAnotherPrinterIsLeftToIt) {
    // Two tills share the program folder and so the record.
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    const QString serial = TKastraCashRegister::GetSerialNumber();
    TKastraCashRegister::SetSerialNumber("TILL-A");
    fake_library::state().onIrp4 = [](fake_library::State& s) {
        s.irp4Error = "Nu exista comunicare cu casa de marcat.";
        s.fail["IFD81"] = true;
    };
    thread->ProcessOneFile(path);  // A's outcome unknown: its flight stays
    thread.reset();

    TKastraCashRegister::SetSerialNumber("TILL-B");
    fake_library::state() = {};
    fake_library::state().lastZ.LastZReportNum = 15;
    fake_library::state().receipts = {500, 900};
    fake_library::state().onIrp4 = [](fake_library::State& s) { s.receipts = {501, 901}; };
    const QString other = folders.scan("other.txt");
    writeFile(other, kFiscalReceipt);
    thread = folders.makeThread(lock);
    thread->ProcessOneFile(other);
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_TRUE(readFile(folders.program("Raspuns/other.txt")).startsWith("BONOK=1\r\nNRBON=501"));
    EXPECT_EQ(readFile(path), kFiscalReceipt);  // not settled by B's numbers
    EXPECT_FALSE(QFile::exists(folders.program("Raspuns/bon.txt")));

    // A again, its printer closed the receipt.
    TKastraCashRegister::SetSerialNumber("TILL-A");
    printsOneReceipt(fake_library::state());
    fake_library::state().onIrp4 = nullptr;
    thread->ProcessOneFile(path);
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_TRUE(readFile(folders.program("Raspuns/bon.txt")).startsWith(kPrintedAnswer));
    TKastraCashRegister::SetSerialNumber(serial);
}

// A stall right after the close, of the scan's reads or of the library's own
// too (which its info then says): the answer says the numbers are missing
// only when they are, and says it once.
TEST(ScanPrintsOnceTest, AStallRightAfterTheCloseIsAnsweredWithTheReceiptsNumbers) {
    const QByteArray missing =
        "BONOK=1\r\nNRBON=\r\nNRDOC=0\r\nNRZ=15\r\nINFO=Bonul a fost tiparit, dar casa de "
        "marcat nu a comunicat numerele lui (NRBON, NRDOC)";
    const std::string libraryUnread =
        "Total: 2.50\r\n" + std::string(PrintedReceiptNote::kNumbersUnknown) + "\r\n";
    struct Row {
        const char* name;
        bool libraryUnread;  // the library could not read them either
        bool stalled;        // the scan's own reads fail after the receipt
        int silentPasses;    // passes the printer stays silent after the receipt
        bool restart;        // the scan started again at the second pass
        QByteArray answer;
    };
    const Row rows[] = {
        {"the printer answers again", false, true, 2, false, kPrintedAnswer},
        {"the printer stays silent", false, true, 100, false, missing},
        {"the library's read failed, the scan's did not", true, false, 0, false, kPrintedAnswer},
        {"neither read, the printer answers again", true, true, 2, false, kPrintedAnswer},
        {"neither read, read at the next start", true, true, 1, true, kPrintedAnswer},
        {"neither read, the printer stays silent", true, true, 100, false, missing},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OneReceipt one;
        auto& [fake, folders, lock, path, thread] = one;
        fake_library::state().onIrp4 = [&](fake_library::State& s) {
            printsOneReceipt(s);
            if (row.libraryUnread) {
                s.irp4Info = libraryUnread;
            }
            if (row.stalled) {
                s.fail["IFD81"] = true;
            }
        };
        writeFile(folders.scan("next.txt"), kFiscalReceipt);
        int passes = 0;
        while (!QFile::exists(folders.program("Raspuns/bon.txt")) && passes < 20) {
            if (++passes > row.silentPasses) {
                fake_library::state().fail.clear();
            }
            if (row.restart && passes == 2) {
                folders.toastTitles();  // told before the scan goes
                thread.reset();
                thread = folders.makeThread(lock);
            }
            EXPECT_TRUE(thread->ProcessOneFile(passes == 1 ? path : folders.scan("next.txt")));
            if (!QFile::exists(folders.program("Raspuns/bon.txt"))) {
                // Nothing else prints while the numbers are owed.
                EXPECT_TRUE(thread->WeAreInFixableError());
                EXPECT_EQ(readFile(path), kFiscalReceipt);
            }
        }
        EXPECT_EQ(irp4Calls(), 1);
        EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), row.answer);
        const QByteArray ini = readFile(folders.scan("BonANSWER/bon.txt"));
        EXPECT_FALSE(ini.contains("nu au putut fi citite")) << ini.constData();
        EXPECT_EQ(ini.contains("Info="), row.answer.contains("INFO=")) << ini.constData();
        EXPECT_EQ(readFile(folders.scan("BonOK/bon.txt")), kFiscalReceipt);
        EXPECT_EQ(folders.toastTitles().contains("Casa de marcat nu răspunde"), row.stalled);
    }
}

// The real library, installed for a test, against an emulator of the test's
// own on a pseudo-terminal.
struct LibraryOnPty {
    LibraryOnPty() {
        QString error;
        EXPECT_TRUE(TKastraCashRegister::SetConnection(QString::fromStdString(pty.server.path()),
                                                       "115200", error))
            << error.toStdString();
    }
    ~LibraryOnPty() {
        const char* message = nullptr;
        library->IFD80(&message);
        KastraLibrary::install(previous);
        pty.server.stop();
    }
    const std::shared_ptr<KastraLibrary> library = KastraLibrary::open(KASTRA_LIBRARY_PATH);
    PtyPrinter pty;
    const std::shared_ptr<KastraLibrary> previous = KastraLibrary::install(library);
};

// A refused file names the last Z report as the printer tells it for that
// file, a Z report printed since the file before included; a receipt names the
// Z report that will close its day.
TEST(ScanPrintsOnceEndToEndTest, ARefusedFileNamesTheLastZReportReadForIt) {
    LibraryOnPty rig;
    auto& printer = rig.pty.printer;
    QString error;
    ScanFolders folders;
    QRecursiveMutex lock;
    auto thread = folders.makeThread(lock);
    const auto nZrep = [&](const QString& name, const QByteArray& receipt) {
        writeFile(folders.scan(name), receipt);
        thread->ProcessOneFile(folders.scan(name));
        const QByteArray ini = readFile(folders.scan("BonANSWER/" + name));
        const QRegularExpressionMatch match =
            QRegularExpression("\r\nnZrep=(\\d+)\r\n").match(QString::fromLatin1(ini));
        EXPECT_TRUE(match.hasMatch()) << name.toStdString() << ": " << ini.constData();
        return match.captured(1).toInt();
    };

    EXPECT_EQ(nZrep("a.txt", kFiscalReceipt), 1);
    EXPECT_EQ(nZrep("b.txt", kBadReceipt), 0);
    {
        QMutexLocker locker(&lock);
        ASSERT_TRUE(TKastraCashRegister::RaportZilnic(true, error)) << error.toStdString();
    }
    EXPECT_EQ(nZrep("c.txt", kBadReceipt), 1);
    EXPECT_EQ(nZrep("d.txt", kFiscalReceipt), 2);
    EXPECT_EQ(printer.withState(
                  [](emulator::PrinterState& state) { return state.reports.lastZNumber(); }),
              1);
}

// A second copy of the program, in another folder with a record of its own,
// on the same scan folder: files the first printed but could not move to
// BonOK are known to the library's own record only. Each is answered with
// its own receipt's numbers, or, where that record never learnt them, as
// printed with its numbers unknown; the answers already there stay.
TEST(ScanPrintsOnceEndToEndTest, AnotherCopysPrintedFilesAreAnsweredWithTheirOwnNumbers) {
    LibraryOnPty rig;
    ScanFolders folders;
    QRecursiveMutex lock;
    TKastraCashRegister::SetSerialNumber("");  // this printer's, read from it
    const QStringList names = {"a.txt", "b.txt", "c.txt"};
    {
        auto first = folders.makeThread(lock);
        replaceByFile(folders.scan("BonOK"));
        for (const QString& name : names) {
            writeFile(folders.scan(name), kFiscalReceipt);
        }
        for (const QString& name : names) {
            EXPECT_TRUE(first->ProcessOneFile(folders.scan(name)));
        }
    }
    QMap<QString, QByteArray> iniAnswers;
    for (int i = 0; i < names.size(); ++i) {
        const QString& name = names[i];
        ASSERT_EQ(readFile(folders.program("Raspuns/" + name)),
                  QString("BONOK=1\r\nNRBON=%1\r\nNRDOC=%1\r\nNRZ=1").arg(i + 1).toLatin1());
        iniAnswers[name] = readFile(folders.scan("BonANSWER/" + name));
        ASSERT_TRUE(iniAnswers[name].contains(QString("SlipNumber=%1\r\n").arg(i + 1).toLatin1()));
    }
    putFolderBack(folders.scan("BonOK"));
    // One the point of sale took away is written again, the same.
    ASSERT_TRUE(QFile::remove(folders.scan("BonANSWER/b.txt")));

    // The library's record knows c.txt without its numbers, as after a
    // stall of the printer right after the receipt.
    std::string error;
    const auto c = PrintedFileJournal::fingerprint(
        std::filesystem::path(QFile::encodeName(folders.scan("c.txt")).toStdString()), error);
    ASSERT_TRUE(c) << error;
    PrintedFileJournal library(PrintedFileJournal::defaultFile(PrintedFileJournal::kLibraryName));
    ASSERT_TRUE(library.markPrinted(
        {*c, {}, "", TKastraCashRegister::GetSerialNumber().toStdString(), false}))
        << library.lastError();

    folders.programName = "prog2";
    auto second = folders.makeThread(lock);
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(second->ProcessOneFile(folders.scan(name)));
        EXPECT_FALSE(QFile::exists(folders.scan(name)));
        EXPECT_EQ(readFile(folders.scan("BonOK/" + name)), kFiscalReceipt);
        EXPECT_EQ(readFile(folders.scan("BonANSWER/" + name)), iniAnswers[name]);
    }
    EXPECT_EQ(rig.pty.printer.withState([](emulator::PrinterState& state) {
        return state.receipt.printedFiscalReceipts();
    }),
              3u);
    EXPECT_EQ(readFile(folders.program("Raspuns/a.txt")), "BONOK=1\r\nNRBON=1\r\nNRDOC=1\r\nNRZ=1");
    EXPECT_EQ(readFile(folders.program("Raspuns/b.txt")), "BONOK=1\r\nNRBON=2\r\nNRDOC=2\r\nNRZ=1");
    EXPECT_EQ(readFile(folders.program("Raspuns/c.txt")),
              "BONOK=1\r\nNRBON=\r\nNRDOC=\r\nNRZ=\r\nINFO=Bonul a fost tiparit, dar casa de "
              "marcat nu a comunicat numerele lui (NRBON, NRDOC)");
}

// A name with a long extension keeps its history copy within a file name's
// 255 bytes, its base shown and the stamp in front, a copy each.
TEST(ScanPrintsOnceTest, AHistoryCopyFitsWhateverTheExtension) {
    const struct {
        const char* name;
        QString fileName;
    } rows[] = {
        {"a long extension", "bon." + QString(247, u'x')},
        {"long base and extension alike", QString(120, u'b') + "." + QString(130, u'e')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        OneReceipt one;
        auto& [fake, folders, lock, path, thread] = one;
        writeFile(folders.scan(row.fileName), kFiscalReceipt);
        EXPECT_TRUE(thread->ProcessOneFile(folders.scan(row.fileName)));
        EXPECT_EQ(readFile(folders.scan("BonOK/" + row.fileName)), kFiscalReceipt);
        // A second file of that name, within the same millisecond or not.
        writeFile(folders.scan(row.fileName), kBadReceipt);
        thread->ProcessOneFile(folders.scan(row.fileName));
        EXPECT_FALSE(folders.logged("Istoric copy failed", llError));
        const QStringList history = folders.history();
        ASSERT_EQ(history.size(), 2);
        const QString base = QFileInfo(row.fileName).completeBaseName();
        for (const QString& copy : history) {
            EXPECT_LE(QFile::encodeName(copy).size(), 255);
            EXPECT_TRUE(copy.contains("_" + base.left(100))) << copy.toStdString();
            const QString suffix = QFileInfo(copy).suffix();
            EXPECT_FALSE(suffix.isEmpty()) << copy.toStdString();
            EXPECT_TRUE(QFileInfo(row.fileName).suffix().startsWith(suffix)) << copy.toStdString();
        }
        EXPECT_TRUE(readFile(folders.program("Istoric/" + history[0])) == kFiscalReceipt ||
                    readFile(folders.program("Istoric/" + history[1])) == kFiscalReceipt);
    }
}

TEST(ScanPrintsOnceTest, AFileReplacedWhilePrintingIsLeftForAPassOfItsOwn) {
    const QByteArray other = "S^Lapte^500^1000^buc^A^1\r\nP^1^500\r\n";
    for (const bool printed : {true, false}) {
        SCOPED_TRACE(printed ? "printed" : "refused");
        OneReceipt one;
        auto& [fake, folders, lock, path, thread] = one;
        // While the library works, the point of sale renames another
        // receipt in under the same name.
        fake_library::state().onIrp4 = [&, printed](fake_library::State& s) {
            if (printed) {
                printsOneReceipt(s);
            } else {
                s.irp4Error = "Eroare de sintaxa";
            }
            writeFile(folders.scan("next.tmp"), other);
            ASSERT_EQ(::rename(QFile::encodeName(folders.scan("next.tmp")).constData(),
                               QFile::encodeName(path).constData()),
                      0);
        };
        EXPECT_TRUE(thread->ProcessOneFile(path));
        EXPECT_EQ(readFile(path), other);  // neither moved nor appended to
        EXPECT_FALSE(QFile::exists(folders.scan("BonOK/bon.txt")));
        EXPECT_FALSE(QFile::exists(folders.scan("BonERR/bon.txt")));
        EXPECT_TRUE(folders.logged("înlocuit", llWarning));
        EXPECT_TRUE(readFile(folders.program("Raspuns/bon.txt"))
                        .startsWith(printed ? "BONOK=1" : "BONOK=0"));
    }
}

TEST(ScanPrintsOnceTest, ANameOfTheLongestKindIsAnswered) {
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    const QString name = QString(251, u'n') + ".txt";  // 255 bytes
    writeFile(folders.scan(name), kFiscalReceipt);
    EXPECT_TRUE(thread->ProcessOneFile(folders.scan(name)));
    EXPECT_EQ(readFile(folders.scan("BonOK/" + name)), kFiscalReceipt);
    EXPECT_EQ(readFile(folders.program("Raspuns/" + name)), kPrintedAnswer);
    EXPECT_TRUE(readFile(folders.scan("BonANSWER/" + name)).contains("ErrorCode=0\r\n"));
    ASSERT_EQ(folders.history().size(), 1);
    EXPECT_TRUE(folders.history()[0].endsWith("nnn.txt"));
    EXPECT_FALSE(folders.logged("failed", llError));
}

// A file on record as printed whose numbers were never learnt: its answers
// say so, and name no number (the record holds the counters before it).
TEST(ScanPrintsOnceTest, AFileOnRecordWithoutItsNumbersIsAnsweredWithoutThem) {
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    std::string error;
    const auto file = PrintedFileJournal::fingerprint(
        std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    ASSERT_TRUE(file) << error;
    PrintedFileJournal record(
        QFile::encodeName(folders.program("BonuriTiparite.dat")).toStdString());
    ASSERT_TRUE(record.markPrinted(
        {*file,
         {120 * FixedPoint::kScale, 340 * FixedPoint::kScale, 15 * FixedPoint::kScale},
         "",
         fake_library::state().serial,
         false}))
        << record.lastError();
    EXPECT_FALSE(thread->ProcessOneFile(path));
    EXPECT_EQ(irp4Calls(), 0);
    EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")),
              "BONOK=1\r\nNRBON=\r\nNRDOC=0\r\nNRZ=15\r\nINFO=Bonul a fost tiparit, dar casa de "
              "marcat nu a comunicat numerele lui (NRBON, NRDOC)");
}

TEST(ScanPrintsOnceTest, ASecondScanOfTheSameFolderIsRefused) {
    fake_library::Installed fake;
    ScanFolders folders;
    QRecursiveMutex lock;
    auto first = folders.makeThread(lock);
    try {
        folders.makeThread(lock);
        ADD_FAILURE() << "a second scan of the folder was made";
    } catch (const std::runtime_error& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains("este deja monitorizat"))
            << error.what();
    }
    // The claim goes when the scan ends.
    first->start();
    first->requestInterruption();
    first->wait();
    EXPECT_NO_THROW(folders.makeThread(lock));
}

// Clocks for the scan's settling that stand still until the test moves them:
// however slow the machine, a file stands still for the settling time only
// when the test says so.
class HeldClocks {
  public:
    FileCompleteness::System system() const {
        FileCompleteness::System system = FileCompleteness::realSystem();
        system.steadyNow = [moved = moved_, start = std::chrono::steady_clock::now()] {
            return start + std::chrono::nanoseconds(moved->load());
        };
        system.wallNowNs = [moved = moved_, ahead = wallAhead_, start = system.wallNowNs()] {
            return start + moved->load() + ahead->load();
        };
        return system;
    }
    void move(std::chrono::milliseconds by) { *moved_ += std::chrono::nanoseconds(by).count(); }
    // The wall clock alone, as the system's time is set.
    void setWallForward(std::chrono::milliseconds by) {
        *wallAhead_ += std::chrono::nanoseconds(by).count();
    }

  private:
    std::shared_ptr<std::atomic<std::int64_t>> moved_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> wallAhead_ =
        std::make_shared<std::atomic<std::int64_t>>(0);
};

// The thread itself against the fake, a receipt file written while it runs.
class ScanWriterTest : public ::testing::Test {
  protected:
    void start(int settleMs, std::optional<FileCompleteness::System> completeness = std::nullopt) {
        printerBefore();
        thread = folders.makeThread(lock, settleMs, std::move(completeness));
        thread->start();
    }
    bool answered(const QString& name, int ms = 20000) {
        return waitUntil([&] { return QFile::exists(folders.program("Raspuns/" + name)); }, ms);
    }
    void TearDown() override {
        if (thread) {
            thread->requestInterruption();
            thread->wait();
        }
    }
    static void pause(int ms) {
        waitUntil([] { return false; }, ms);
    }

    fake_library::Installed fake;
    ScanFolders folders;
    QRecursiveMutex lock;
    std::unique_ptr<TFolderScanThread> thread;
    const QByteArray lines[3] = {"S^Paine^250^1000^buc^A^1\r\n", "S^Lapte^500^1000^buc^A^1\r\n",
                                 "P^1^750\r\n"};
};

TEST_F(ScanWriterTest, AFileHeldOpenForWritingWaitsForItsWriter) {
    start(200);
    QFile writer(folders.scan("bon.txt"));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write(lines[0] + lines[1]);
    writer.flush();
    pause(1500);  // well past the settling time, the writer silent
    EXPECT_EQ(irp4Calls(), 0);
    writer.write(lines[2]);
    writer.close();
    ASSERT_TRUE(answered("bon.txt"));
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(fake_library::state().irp4Contents.at(0),
              (lines[0] + lines[1] + lines[2]).toStdString());
}

TEST_F(ScanWriterTest, AWriterOfAnotherUserIsWaitedFor) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can write as another user";
    }
    // The scan sees no other user's open files where it does not run as
    // root: only the folder's own events tell it that the writer is busy.
    FileCompleteness::System blind = FileCompleteness::realSystem();
    blind.openForWriting = [](std::uint64_t, std::uint64_t) { return false; };
    ASSERT_TRUE(QDir().mkpath(folders.scan()));
    ASSERT_TRUE(QFile::setPermissions(folders.scan(), QFile::Permissions(0x7777)));
    start(200, blind);
    const QByteArray folder = QFile::encodeName(folders.scan());
    const QByteArray first = lines[0] + lines[1];
    const QByteArray rest = lines[2];
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Only calls that are safe in the child of a threaded process. The
        // folder is entered as root: the temporary folder above it may be
        // closed to other users (libpam-tmpdir gives each user such a TMPDIR),
        // and a writer in the folder itself needs no way through them.
        if (::chdir(folder.constData()) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(2);
        }
        const int fd = ::open("bon.txt", O_WRONLY | O_CREAT | O_EXCL, 0644);
        const timespec pause{1, 500000000};  // well past the settling time
        const bool written = fd >= 0 &&
                             ::write(fd, first.constData(), first.size()) == first.size() &&
                             ::nanosleep(&pause, nullptr) == 0 &&
                             ::write(fd, rest.constData(), rest.size()) == rest.size();
        ::_exit(written && ::close(fd) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(writer, &status, WNOHANG) == writer; }));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_TRUE(answered("bon.txt"));
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(fake_library::state().irp4Contents.at(0), (first + rest).toStdString());
}

// The scan folder removed and made anew while the scan runs: the new folder
// is claimed (a second watch of it is refused) and its events are heard, so a
// writer the look at open files cannot see is still waited for.
TEST_F(ScanWriterTest, AScanFolderMadeAnewIsClaimedAndHeardAgain) {
    FileCompleteness::System blind = FileCompleteness::realSystem();
    blind.openForWriting = [](std::uint64_t, std::uint64_t) { return false; };
    start(200, blind);
    ASSERT_TRUE(QDir(folders.scan()).removeRecursively());
    for (const char* sub : {"", "BonOK", "BonERR", "BonANSWER"}) {
        ASSERT_TRUE(QDir().mkpath(folders.scan(sub)));
    }
    // A receipt answered from the new folder: the pass that took it came after
    // the claim.
    writeFile(folders.scan("first.txt"), lines[0] + lines[2]);
    ASSERT_TRUE(answered("first.txt"));
    FolderClaim second;
    std::string error;
    EXPECT_FALSE(
        second.claim(std::filesystem::path(QFile::encodeName(folders.scan()).toStdString()), error))
        << "the folder made anew was left unclaimed";

    QFile writer(folders.scan("bon.txt"));
    ASSERT_TRUE(writer.open(QIODevice::WriteOnly));
    writer.write(lines[0] + lines[1]);
    writer.flush();
    pause(1500);  // well past the settling time, the writer silent
    EXPECT_EQ(irp4Calls(), 1) << "half a receipt taken";
    writer.write(lines[2]);
    writer.close();
    ASSERT_TRUE(answered("bon.txt"));
    EXPECT_EQ(fake_library::state().irp4Contents.at(1),
              (lines[0] + lines[1] + lines[2]).toStdString());
}

// Each line opened, appended and closed: the file is taken whole once it
// stood still for the settling time by the scan's clock, whatever its time
// stamps say meanwhile. A look between the two stamps of a write sees its
// change time later than its modification time, as after a new mode; the
// wall clock may be set forward.
TEST_F(ScanWriterTest, AFileWrittenALineAtATimeIsTakenWhenItStandsStill) {
    enum class Halfway { Nothing, NewMode, WallClockForward };
    struct Row {
        const char* name;
        QString file;
        Halfway halfway;
    };
    const Row rows[] = {
        {"nothing else", "bon1.txt", Halfway::Nothing},
        {"its mode changed", "bon2.txt", Halfway::NewMode},
        {"the wall clock set an hour forward", "bon3.txt", Halfway::WallClockForward},
    };
    const QByteArray written[] = {lines[0], lines[1], lines[0], lines[1],
                                  lines[0], lines[1], lines[2]};
    HeldClocks clocks;
    start(3000, clocks.system());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        for (std::size_t i = 0; i < std::size(written); ++i) {
            QFile writer(folders.scan(row.file));
            ASSERT_TRUE(writer.open(QIODevice::WriteOnly | QIODevice::Append));
            writer.write(written[i]);
            writer.close();
            if (i == 3 && row.halfway == Halfway::NewMode) {
                pause(50);  // a later tick of the file times than the write
                ASSERT_TRUE(QFile::setPermissions(folders.scan(row.file),
                                                  QFile::ReadOwner | QFile::WriteOwner));
            }
            if (i == 3 && row.halfway == Halfway::WallClockForward) {
                clocks.setWallForward(std::chrono::hours(1));
            }
            pause(150);
        }
    }
    EXPECT_EQ(irp4Calls(), 0) << "taken before it stood still";
    // The scan's clock goes on only now.
    ASSERT_TRUE(waitUntil(
        [&] {
            clocks.move(std::chrono::milliseconds(100));
            return std::all_of(std::begin(rows), std::end(rows),
                               [&](const Row& row) { return answered(row.file, 0); });
        },
        30000));
    EXPECT_EQ(irp4Calls(), 3);
    const QByteArray whole = std::accumulate(std::begin(written), std::end(written), QByteArray());
    for (const std::string& taken : fake_library::state().irp4Contents) {
        EXPECT_EQ(taken, whole.toStdString());
    }
}

TEST_F(ScanWriterTest, AFileClosedLongAgoOrRenamedInIsTakenAtOnce) {
    // Settling would take a minute: both must go long before.
    ASSERT_TRUE(QDir().mkpath(folders.scan()));
    writeFile(folders.scan("old.txt"), kFiscalReceipt);
    {
        QFile old(folders.scan("old.txt"));
        ASSERT_TRUE(old.open(QIODevice::ReadWrite));
        ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addSecs(-3600),
                                    QFileDevice::FileModificationTime));
    }
    const QString aside = folders.scan("../renamed.tmp");
    writeFile(aside, kFiscalReceipt);
    pause(50);
    ASSERT_TRUE(QFile::rename(aside, folders.scan("renamed.txt")));
    start(60000);
    EXPECT_TRUE(answered("old.txt", 15000));
    EXPECT_TRUE(answered("renamed.txt", 15000));
    EXPECT_EQ(irp4Calls(), 2);
}

TEST_F(ScanWriterTest, BonOKAPlainFileNeverEndsTheThread) {
    start(0);
    replaceByFile(folders.scan("BonOK"));
    writeFile(folders.scan("bon.txt"), kFiscalReceipt);
    fake_library::state().onIrp4 = printsOneReceipt;
    ASSERT_TRUE(answered("bon.txt"));
    pause(1000);  // passes go on over the file left behind
    EXPECT_TRUE(thread->isRunning());
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_FALSE(folders.logged("Thread crashed", llError));
    putFolderBack(folders.scan("BonOK"));
    EXPECT_TRUE(waitUntil([&] { return QFile::exists(folders.scan("BonOK/bon.txt")); }));
    EXPECT_EQ(irp4Calls(), 1);
}

TEST_F(ScanWriterTest, ALinkIsNeverTaken) {
    ASSERT_TRUE(QDir().mkpath(folders.scan()));
    writeFile(folders.scan("../elsewhere.txt"), kFiscalReceipt);
    ASSERT_TRUE(QFile::link(folders.scan("../elsewhere.txt"), folders.scan("a-link.txt")));
    writeFile(folders.scan("bon.txt"), kFiscalReceipt);
    fake_library::state().onIrp4 = printsOneReceipt;
    start(0);
    ASSERT_TRUE(answered("bon.txt"));
    pause(600);  // passes go on over the link
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_TRUE(QFileInfo(folders.scan("a-link.txt")).isSymLink());
    EXPECT_FALSE(QFile::exists(folders.program("Raspuns/a-link.txt")));
}

TEST_F(ScanWriterTest, ANameThatIsNotUtf8IsRefusedAndAnswered) {
    ASSERT_TRUE(QDir().mkpath(folders.scan()));
    const QByteArray name = "bon\xff.txt";
    const auto raw = [](const QString& folder, const QByteArray& file) {
        return (QFile::encodeName(folder) + '/' + file).toStdString();
    };
    { std::ofstream(raw(folders.scan(), name), std::ios::binary) << kFiscalReceipt.constData(); }
    writeFile(folders.scan("bon.txt"), kFiscalReceipt);
    fake_library::state().onIrp4 = printsOneReceipt;
    start(0);
    ASSERT_TRUE(answered("bon.txt"));
    // Answered first, then moved.
    EXPECT_TRUE(
        waitUntil([&] { return ::access(raw(folders.scan("BonERR"), name).c_str(), F_OK) == 0; }));
    EXPECT_EQ(irp4Calls(), 1);
    std::ifstream answer(raw(folders.program("Raspuns"), name), std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(answer), {}};
    EXPECT_EQ(text,
              "BONOK=0\r\nERRCODE=\r\nERRINFO=Numele fisierului nu este text UTF-8 valid; "
              "fisierul nu se tipareste. Redenumiti-l si puneti-l din nou in folder.");
    EXPECT_EQ(::access(raw(folders.scan(), name).c_str(), F_OK), -1);
    EXPECT_EQ(::access(raw(folders.scan("BonERR"), name).c_str(), F_OK), 0);
    EXPECT_EQ(::access(raw(folders.scan("BonANSWER"), name).c_str(), F_OK), 0);
    EXPECT_TRUE(folders.toastTitles().contains("Eroare"));
    EXPECT_TRUE(folders.logged("UTF-8", llError));
    // Qt cannot remove what it cannot name.
    for (const QString& folder :
         {folders.scan("BonERR"), folders.scan("BonANSWER"), folders.program("Raspuns")}) {
        ::unlink(raw(folder, name).c_str());
    }
}

// A writer closes its file and opens it again to append the rest, as a
// buffered fopen(..., "a") does, pausing past the settling time: the file
// waits for the second close.
TEST_F(ScanWriterTest, AFileOpenedAgainAfterItsCloseWaitsForTheRest) {
    FileCompleteness::System blind = FileCompleteness::realSystem();
    blind.openForWriting = [](std::uint64_t, std::uint64_t) { return false; };
    start(300, blind);
    writeFile(folders.scan("bon.txt"), lines[0]);
    FILE* again = std::fopen(QFile::encodeName(folders.scan("bon.txt")).constData(), "a");
    ASSERT_NE(again, nullptr);
    pause(1500);  // well past the settling time, the writer silent
    EXPECT_EQ(irp4Calls(), 0) << "the first line taken alone";
    ASSERT_GE(std::fputs((lines[1] + lines[2]).constData(), again), 0);
    ASSERT_EQ(std::fclose(again), 0);
    ASSERT_TRUE(answered("bon.txt"));
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(fake_library::state().irp4Contents.at(0),
              (lines[0] + lines[1] + lines[2]).toStdString());
}

// A file too big for a receipt goes to BonERR, answered, unread and without
// a history copy; the scan goes on with the next file.
TEST_F(ScanWriterTest, AFileTooBigForAReceiptIsRefusedAndTheScanGoesOn) {
    ASSERT_TRUE(QDir().mkpath(folders.scan()));
    writeFile(folders.scan("mare.txt"), lines[0]);
    ASSERT_TRUE(QFile::resize(folders.scan("mare.txt"), 1024 * 1024 + 1));
    writeFile(folders.scan("zbon.txt"), kFiscalReceipt);
    fake_library::state().onIrp4 = printsOneReceipt;
    start(0);
    ASSERT_TRUE(answered("mare.txt"));
    ASSERT_TRUE(answered("zbon.txt"));
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_TRUE(readFile(folders.program("Raspuns/mare.txt"))
                    .startsWith("BONOK=0\r\nERRCODE=\r\nERRINFO=Fisierul are peste 1048576 octeti"))
        << readFile(folders.program("Raspuns/mare.txt")).constData();
    EXPECT_TRUE(QFile::exists(folders.scan("BonERR/mare.txt")));
    EXPECT_FALSE(QFile::exists(folders.scan("mare.txt")));
    EXPECT_FALSE(folders.history().join(' ').contains("mare")) << "no copy of it kept";
}

// Names whose bytes are no text by the library's one decoder (UTF-16
// surrogates alone or as a CESU-8 pair, an overlong form, a code point
// beyond Unicode) are refused like every name that is no text.
TEST_F(ScanWriterTest, NamesTheAnswersCannotMirrorAreRefused) {
    ASSERT_TRUE(QDir().mkpath(folders.scan()));
    const QByteArray names[] = {"bon\xED\xA0\x80.txt", "bon\xED\xA0\xBD\xED\xB8\x80.txt",
                                "bon\xC0\xAE.txt", "bon\xF4\x90\x80\x80.txt"};
    const auto raw = [](const QString& folder, const QByteArray& file) {
        return (QFile::encodeName(folder) + '/' + file).toStdString();
    };
    for (const QByteArray& name : names) {
        std::ofstream(raw(folders.scan(), name), std::ios::binary) << kFiscalReceipt.constData();
    }
    fake_library::state().onIrp4 = printsOneReceipt;
    start(0);
    for (const QByteArray& name : names) {
        SCOPED_TRACE(name.toHex().toStdString());
        EXPECT_TRUE(waitUntil(
            [&] { return ::access(raw(folders.program("Raspuns"), name).c_str(), F_OK) == 0; }));
        std::ifstream answer(raw(folders.program("Raspuns"), name), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(answer), {}};
        EXPECT_EQ(
            text.rfind("BONOK=0\r\nERRCODE=\r\nERRINFO=Numele fisierului nu este text UTF-8", 0),
            0u)
            << text;
        // The answers come first, then the file goes to BonERR.
        EXPECT_TRUE(waitUntil(
            [&] { return ::access(raw(folders.scan("BonERR"), name).c_str(), F_OK) == 0; }));
    }
    EXPECT_EQ(irp4Calls(), 0);
    // Qt cannot remove what it cannot name.
    for (const QByteArray& name : names) {
        for (const QString& folder :
             {folders.scan("BonERR"), folders.scan("BonANSWER"), folders.program("Raspuns")}) {
            ::unlink(raw(folder, name).c_str());
        }
    }
}

// A scan killed between taking files aside and moving them on left them
// under private names. The next start moves the printed one to BonOK with
// its answers, unprinted, and prints the others: one back under its name,
// one beside the file that took its name meanwhile.
TEST_F(ScanWriterTest, FilesLeftUnderPrivateNamesAreSettledAtStart) {
    // Owned by a process of another boot: gone.
    const QString gone[] = {folders.scan(".kastra-removing-0-1-1-0"),
                            folders.scan(".kastra-removing-0-1-1-1"),
                            folders.scan(".kastra-removing-0-1-1-2")};
    for (const QString& folder : gone) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    writeFile(gone[0] + "/printed.txt", kFiscalReceipt);
    writeFile(gone[1] + "/bon.txt", kFiscalReceipt);
    writeFile(gone[2] + "/taken.txt", kFiscalReceipt);
    writeFile(folders.scan("taken.txt"), kFiscalReceipt);
    ASSERT_TRUE(QDir().mkpath(folders.program()));
    PrintedFileJournal record(
        QFile::encodeName(folders.program("BonuriTiparite.dat")).toStdString());
    ASSERT_TRUE(record.check());
    std::string ignored;
    const auto identity = PrintedFileJournal::fingerprint(
        QFile::encodeName(gone[0] + "/printed.txt").toStdString(), ignored);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(record.markPrinted(
        {*identity,
         {119 * FixedPoint::kScale, 339 * FixedPoint::kScale, 15 * FixedPoint::kScale},
         "",
         "ZA0001"}));
    fake_library::state().onIrp4 = printsOneReceipt;
    start(0);
    for (const char* name : {"bon.txt", "taken.txt", "taken_1.txt", "printed.txt"}) {
        EXPECT_TRUE(answered(name)) << name;
    }
    EXPECT_EQ(irp4Calls(), 3) << "bon.txt, taken.txt and the one put beside it";
    EXPECT_EQ(readFile(folders.scan("BonOK/printed.txt")), kFiscalReceipt);
    EXPECT_TRUE(readFile(folders.program("Raspuns/printed.txt")).startsWith("BONOK=1\r\nNRBON=119"))
        << readFile(folders.program("Raspuns/printed.txt")).constData();
    EXPECT_TRUE(waitUntil([&] {
        return QDir(folders.scan())
                   .entryList(QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot) ==
               QStringList({"BonANSWER", "BonERR", "BonOK"});
    })) << "nothing left under any name";
    EXPECT_FALSE(record.findPrinted(*identity).printed) << "forgotten once moved";
}

TEST(ScanPrintsOnceTest, AnOldAnswerThatCannotGoKeepsTheFileUnprinted) {
    // The old answer under this name would pass for the new file's.
    OneReceipt one;
    auto& [fake, folders, lock, path, thread] = one;
    writeFile(folders.program("Raspuns/bon.txt"), "BONOK=1 of an earlier sale");
    Unchangeable guard(QFile::encodeName(folders.program("Raspuns")).toStdString());
    if (!guard.ok()) {
        GTEST_SKIP() << "this file system cannot make a folder unchangeable";
    }
    EXPECT_TRUE(thread->ProcessOneFile(path));
    EXPECT_EQ(irp4Calls(), 0);
    EXPECT_TRUE(thread->WeAreInFixableError());
    EXPECT_EQ(readFile(path), kFiscalReceipt);
    EXPECT_EQ(folders.toastTitles(), QStringList{"Răspunsul vechi nu poate fi șters"});

    guard.release();
    EXPECT_TRUE(thread->ProcessOneFile(path));
    EXPECT_EQ(irp4Calls(), 1);
    EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
}

// The real library against an emulator of its own on a pseudo-terminal: the
// printer carries out one command of the receipt but its answer is lost.
// Whatever the library makes of that, the file prints at most once, across a
// restart too, and its answer says what the printer did.
TEST(ScanPrintsOnceEndToEndTest, AnAnswerLostMidReceiptNeverPrintsTwiceNorLies) {
    const std::shared_ptr<KastraLibrary> library = KastraLibrary::open(KASTRA_LIBRARY_PATH);
    const struct {
        const char* name;
        unsigned char command;
    } rows[] = {{"open", 0x30}, {"sale", 0x31}, {"payment", 0x35}, {"close", 0x38}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        PtyPrinter pty;
        auto& [printer, server] = pty;
        const auto previous = KastraLibrary::install(library);
        QString error;
        ASSERT_TRUE(TKastraCashRegister::SetConnection(QString::fromStdString(server.path()),
                                                       "115200", error));
        // A lost answer is given up on sooner than at a shop.
        reinterpret_cast<void (*)(int)>(library->resolve("IRC57"))(2000);

        ScanFolders folders;
        QRecursiveMutex lock;
        const QString path = folders.scan("bon.txt");
        auto thread = folders.makeThread(lock);
        writeFile(path, kFiscalReceipt);
        emulator::Fault fault = emulator::Fault::dropAnswer();
        fault.command = row.command;
        printer.inject(fault);
        const auto printed = [&] {
            return printer.withState([](emulator::PrinterState& state) {
                return state.receipt.printedFiscalReceipts();
            });
        };

        thread->ProcessOneFile(path);
        EXPECT_LE(printed(), 1u);
        if (QFile::exists(path)) {
            thread.reset();
            thread = folders.makeThread(lock);
            thread->ProcessOneFile(path);
        }
        EXPECT_LE(printed(), 1u);
        const QByteArray answer = readFile(folders.program("Raspuns/bon.txt"));
        if (printed() == 1) {
            EXPECT_TRUE(answer.startsWith("BONOK=1\r\n")) << answer.constData();
            EXPECT_EQ(readFile(folders.scan("BonOK/bon.txt")), kFiscalReceipt);
        } else if (QFile::exists(path)) {
            // Still unsettled (a receipt left open): no answer, and the
            // operator is told.
            EXPECT_TRUE(answer.isEmpty()) << answer.constData();
            EXPECT_FALSE(folders.toastTitles().isEmpty());
        } else {
            EXPECT_TRUE(answer.startsWith("BONOK=0\r\n")) << answer.constData();
        }

        const char* message = nullptr;
        library->IFD80(&message);
        KastraLibrary::install(previous);
        server.stop();
    }
}

// Reads of the records failing one at a time along the scan's way, its own
// record and the library's (the scan's look into it and IRP4's own), each
// read anew after another program wrote to it: a file printed earlier and
// still in the scan folder (its numbers known, or not learnt as after a
// stall right after the close, or the scan gone down after IRP4 printed it,
// its flight left) and a new file, with the 1st, the 2nd, ... read failing;
// then a scan that reads well. Each prints once, no answer or entry of a
// record carries another receipt's numbers, and none says printed for a
// file that did not print.
enum class LeftBefore { NumbersKnown, NumbersNotLearnt, Flight };

const char* nameOf(LeftBefore left) {
    return left == LeftBefore::NumbersKnown       ? "NumbersKnown"
           : left == LeftBefore::NumbersNotLearnt ? "NumbersNotLearnt"
                                                  : "Flight";
}

void PrintTo(LeftBefore left, std::ostream* out) {
    *out << nameOf(left);
}

class ScanReadFaultTest : public ::testing::TestWithParam<LeftBefore> {};

TEST_P(ScanReadFaultTest, EachReadOfTheRecordsFailingInTurnNeverPrintsTwiceNorLies) {
    using Left = LeftBefore;
    const Left left = GetParam();
    const QByteArray kOld = "S^Paine^250^1000^buc^A^1\r\nP^1^250\r\n";
    const QByteArray kNew = "S^Lapte^500^1000^l^A^1\r\nP^1^500\r\n";
    const QByteArray kNext = "S^Apa^300^1000^l^A^1\r\nP^1^300\r\n";
    const std::string kSerial = "KS00000001";
    const std::filesystem::path library =
        PrintedFileJournal::defaultFile(PrintedFileJournal::kLibraryName);
    const std::string libraryDatabase = library.string() + ".db";
    receipt_test::FailingDisk& disk = programDisk();
    // One printer for every run: a pseudo-terminal made anew for each would
    // leave its name to whatever reopens a name it once had.
    LibraryOnPty rig;
    const int runs = receipt_test::failEachReadInTurn(disk, [&](int failing) {
        const std::size_t runStart = rig.pty.printer.withState(
            [](emulator::PrinterState& state) { return state.receipt.journal.size(); });
        ScanFolders folders;
        QRecursiveMutex lock;
        TKastraCashRegister::SetSerialNumber("");
        // The library's record holds no earlier test's receipts.
        if (std::filesystem::exists(libraryDatabase)) {
            SqliteConnection db;
            ASSERT_TRUE(db.open(libraryDatabase));
            ASSERT_TRUE(db.execute("DELETE FROM printed; DELETE FROM flights"));
        }
        const QString old = folders.scan("old.txt");
        const QString fresh = folders.scan("new.txt");
        ASSERT_TRUE(QDir().mkpath(folders.scan()));
        writeFile(old, kOld);
        const PrintedFileJournal::FileIdentity oldFile = identityOf(old);
        if (left != Left::Flight) {
            // Printed, and kept in the scan folder: BonOK refused it.
            auto first = folders.makeThread(lock);
            replaceByFile(folders.scan("BonOK"));
            EXPECT_TRUE(first->ProcessOneFile(old));
            first.reset();
            putFolderBack(folders.scan("BonOK"));
        } else {
            // The scan went down after IRP4 printed the file.
            qint64 a = 0, b = 0, z = 0;
            QString error;
            ASSERT_TRUE(TKastraCashRegister::GetLastReceiptAndZNumber(a, b, z, error));
            ASSERT_TRUE(
                PrintedFileJournal(recordOf(folders)).beginFlight({oldFile, {a, b, z}, kSerial}));
            const char *irpError = nullptr, *ascii = nullptr, *hex = nullptr, *info = nullptr;
            ASSERT_TRUE(KastraLibrary::instance().IRP4(old.toStdWString().c_str(), &irpError,
                                                       &ascii, &hex, &info));
        }
        ASSERT_TRUE(QFile::exists(old));
        auto scan = folders.makeThread(lock);
        writeFile(fresh, kNew);
        const PrintedFileJournal::FileIdentity newFile = identityOf(fresh);
        const std::string ownDatabase = recordOf(folders).string() + ".db";
        // Another program's write to each record: the next reads go to
        // the disk.
        for (const std::string& database : {ownDatabase, libraryDatabase}) {
            SqliteConnection other;
            ASSERT_TRUE(other.open(database));
            ASSERT_TRUE(other.execute(left == Left::NumbersNotLearnt
                                          ? "UPDATE printed SET counters_known = 0"
                                          : "INSERT INTO meta(key, value) VALUES ('checks', 1) "
                                            "ON CONFLICT(key) DO UPDATE SET value = value + 1"));
        }

        // The number of the one receipt of the item's file in this run, 0
        // while none.
        const auto receiptOf = [&](const std::string& item) {
            std::vector<unsigned long> numbers;
            const auto journal = rig.pty.printer.withState(
                [](emulator::PrinterState& state) { return state.receipt.journal; });
            for (std::size_t i = runStart; i < journal.size(); ++i) {
                const emulator::JournalEntry& entry = journal[i];
                if (entry.kind == emulator::JournalEntry::Kind::Fiscal && !entry.lines.empty() &&
                    entry.lines.front().rfind(item, 0) == 0) {
                    numbers.push_back(entry.number);
                }
            }
            EXPECT_LE(numbers.size(), 1u) << item << " printed twice";
            return numbers.empty() ? 0ul : numbers.front();
        };
        const struct {
            QString name;
            std::string item;
            const PrintedFileJournal::FileIdentity& file;
        } files[] = {{"old.txt", "Paine", oldFile}, {"new.txt", "Lapte", newFile}};
        // An answer says printed only when the file did, and names its
        // own receipt alone; so do the records, looked at with no read
        // failing.
        const auto check = [&](bool records) {
            for (const auto& file : files) {
                SCOPED_TRACE(file.name.toStdString());
                const unsigned long number = receiptOf(file.item);
                const QByteArray answer = readFile(folders.program("Raspuns/" + file.name));
                if (answer.startsWith("BONOK=1")) {
                    EXPECT_NE(number, 0u) << "answered printed: " << answer.constData();
                }
                const QRegularExpressionMatch named =
                    QRegularExpression("NRBON=(\\d+)").match(QString::fromLatin1(answer));
                if (named.hasMatch()) {
                    EXPECT_EQ(named.captured(1).toULong(), number) << answer.constData();
                }
                if (!records) {
                    continue;
                }
                PrintedFileJournal own(recordOf(folders));
                PrintedFileJournal libraryRecord(library);
                for (auto* record : {&own, &libraryRecord}) {
                    const qint64 scale = record == &own ? FixedPoint::kScale : 1;
                    const PrintedFileJournal::Lookup lookup = record->findPrinted(file.file);
                    ASSERT_TRUE(lookup.read) << record->lastError();
                    if (lookup.printed && lookup.printed->countersKnown &&
                        lookup.printed->after.lastReceipt != 0) {
                        EXPECT_EQ(lookup.printed->after.lastReceipt,
                                  static_cast<qint64>(number) * scale)
                            << record->file();
                    }
                }
            }
        };

        disk.countReads({ownDatabase, libraryDatabase}, failing);
        scan->ProcessOneFile(fresh);
        check(false);
        scan->ProcessOneFile(old);
        check(false);
        disk.stopCounting();
        // A scan that reads well takes whatever is left, and a receipt
        // after them: numbers still owed are settled before it.
        scan.reset();
        scan = folders.makeThread(lock);
        const QString next = folders.scan("next.txt");
        writeFile(next, kNext);
        for (int pass = 0; pass < 4; ++pass) {
            for (const QString& path : {fresh, old, next}) {
                if (QFile::exists(path)) {
                    scan->ProcessOneFile(path);
                }
            }
        }
        check(true);
        EXPECT_FALSE(QFile::exists(fresh));
        EXPECT_FALSE(QFile::exists(old));
        EXPECT_NE(receiptOf("Paine"), 0u);
        EXPECT_NE(receiptOf("Lapte"), 0u);
        EXPECT_NE(receiptOf("Apa"), 0u);
    });
    EXPECT_GT(runs, 1) << "no read of a record came";
}

INSTANTIATE_TEST_SUITE_P(States, ScanReadFaultTest,
                         ::testing::Values(LeftBefore::NumbersKnown, LeftBefore::NumbersNotLearnt,
                                           LeftBefore::Flight),
                         [](const ::testing::TestParamInfo<LeftBefore>& left) {
                             return std::string(nameOf(left.param));
                         });

// A record as a program killed leaves it: entries of its last writes still
// in its log. Its two files' bytes.
struct LeftRecord {
    std::string database;
    std::string log;
};

LeftRecord leftRecord(const std::filesystem::path& record) {
    const std::string database = record.string() + ".db";
    LeftRecord left;
    EXPECT_TRUE(PrintedFileJournal(record).check());
    // Another program reading it keeps the log from being taken in.
    SqliteConnection other;
    EXPECT_TRUE(other.open(database));
    EXPECT_TRUE(other.execute("BEGIN; SELECT count(*) FROM sqlite_schema"));
    PrintedFileJournal::FileIdentity earlier;
    earlier.device = 1;
    earlier.inode = 1;
    earlier.path = "/elsewhere/earlier.txt";
    EXPECT_TRUE(PrintedFileJournal(record).markPrinted({earlier, {1, 1, 0}, "", "SN"}));
    left.database = readFile(QString::fromStdString(database)).toStdString();
    left.log = readFile(QString::fromStdString(database + "-wal")).toStdString();
    EXPECT_FALSE(left.log.empty());
    return left;
}

void putBack(const LeftRecord& left, const std::filesystem::path& record) {
    const std::string database = record.string() + ".db";
    std::filesystem::create_directories(record.parent_path());
    std::filesystem::remove(database + "-shm");
    writeFile(QString::fromStdString(database), QByteArray::fromStdString(left.database));
    writeFile(QString::fromStdString(database + "-wal"), QByteArray::fromStdString(left.log));
}

// The folders of a scan not made yet, against the fake library, and the
// receipt file it is to print.
struct ScanToStart {
    ScanToStart() {
        EXPECT_TRUE(QDir().mkpath(folders.program()));
        EXPECT_TRUE(QDir().mkpath(folders.scan()));
    }
    fake_library::Installed fake;
    ScanFolders folders;
    QRecursiveMutex lock;
    const QString path = folders.scan("bon.txt");
};

// Processing started at once (as at login) while one read of the scan's own
// record fails: that of its header, or the first of the log a program
// killed left. The scan starts all the same, tells every 5 s that nothing
// prints until the record reads, and then prints the file waiting. A record
// found damaged meanwhile ends the scan, as when it could not start.
TEST(ScanStartTest, AReadOfTheRecordFailingAtTheStartIsWaitedFor) {
    enum class Fault { Header, Log, DamagedMeanwhile };
    const struct {
        const char* what;
        Fault fault;
    } rows[] = {
        {"its header's read failing", Fault::Header},
        {"the first read of its log failing", Fault::Log},
        {"damaged while the scan waits", Fault::DamagedMeanwhile},
    };
    receipt_test::FailingDisk& disk = programDisk();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScanToStart start;
        auto& [fake, folders, lock, path] = start;
        const std::filesystem::path record = recordOf(folders);
        const std::filesystem::path database = record.string() + ".db";
        if (row.fault == Fault::Log) {
            putBack(leftRecord(record), record);
        } else {
            ASSERT_TRUE(PrintedFileJournal(record).check());
        }
        writeFile(path, kFiscalReceipt);
        printerBefore();
        fake_library::state().onIrp4 = printsOneReceipt;
        disk.countReadsOf(
            {row.fault == Fault::Log ? database.string() + "-wal" : database.string()}, 1);
        std::unique_ptr<TFolderScanThread> thread;
        try {
            thread = folders.makeThread(lock);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the scan did not start: " << error.what();
        }
        disk.stopCounting();
        EXPECT_TRUE(disk.failed());
        if (!thread) {
            continue;
        }
        if (row.fault == Fault::DamagedMeanwhile) {
            receipt_test::damagePage(database, "printed_by_identity");
        }
        thread->start();
        const bool damaged = row.fault == Fault::DamagedMeanwhile;
        EXPECT_TRUE(waitUntil(
            [&] {
                return damaged ? thread->isFinished()
                               : QFile::exists(folders.scan("BonOK/bon.txt"));
            },
            60000));
        thread->requestInterruption();
        thread->wait();
        EXPECT_TRUE(folders.logged("Input/output error", llError));
        EXPECT_TRUE(folders.toastTitles().contains("Evidența bonurilor tipărite"));
        EXPECT_EQ(irp4Calls(), damaged ? 0 : 1);
        if (damaged) {
            EXPECT_TRUE(folders.logged("malformed", llError));
            EXPECT_EQ(readFile(path), kFiscalReceipt);
        } else {
            EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
        }
    }
}

// The scan's own record's lock file unusable when processing starts (a
// folder or a link put under its name): the scan starts all the same, tells
// every 5 s that nothing prints until the record can be read, and once the
// lock file is mended prints the file waiting, once.
TEST(ScanStartTest, AnUnusableLockFileOfTheRecordAtTheStartIsWaitedFor) {
    const struct {
        const char* what;
        const char* why;
        std::function<void(const std::filesystem::path& lock)> spoil;
    } rows[] = {
        {"a folder", "nu este un fisier",
         [](const std::filesystem::path& lock) { std::filesystem::create_directory(lock); }},
        {"a link", "Too many levels of symbolic links",
         [](const std::filesystem::path& lock) {
             std::filesystem::create_symlink(lock.string() + ".elsewhere", lock);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ScanToStart start;
        auto& [fake, folders, lock, path] = start;
        const std::filesystem::path lockFile =
            RecordLock::fileOf(recordOf(folders).string() + ".db");
        row.spoil(lockFile);
        writeFile(path, kFiscalReceipt);
        printerBefore();
        fake_library::state().onIrp4 = printsOneReceipt;
        std::unique_ptr<TFolderScanThread> thread;
        try {
            thread = folders.makeThread(lock);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the scan did not start: " << error.what();
            continue;
        }
        thread->start();
        const QString told = QString::fromUtf8(PrintedFileJournal::kUnreadable.data(),
                                               PrintedFileJournal::kUnreadable.size()) +
                             ": " + QString::fromStdString(lockFile.string()) + ": " + row.why;
        EXPECT_TRUE(waitUntil([&] { return folders.logged(told, llError); }, 20000));
        EXPECT_EQ(irp4Calls(), 0);
        std::filesystem::remove(lockFile);
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(folders.scan("BonOK/bon.txt")); }, 60000));
        thread->requestInterruption();
        thread->wait();
        EXPECT_TRUE(folders.toastTitles().contains("Evidența bonurilor tipărite"));
        EXPECT_EQ(irp4Calls(), 1);
        EXPECT_EQ(readFile(folders.program("Raspuns/bon.txt")), kPrintedAnswer);
    }
}

// The library's record on a full disk, its writes refused: the library does
// not take the file, which waits in the scan folder, unanswered and out of
// BonERR, as when the scan's own record is full; once the record takes
// writes again it prints, once.
TEST(ScanPrintsOnceEndToEndTest, AFileWaitsWhileTheLibrarysRecordIsFull) {
    receipt_test::FailingDisk& disk = programDisk();
    LibraryOnPty rig;
    ScanFolders folders;
    QRecursiveMutex lock;
    const auto receipts = [&] {
        return rig.pty.printer.withState(
            [](emulator::PrinterState& state) { return state.receipt.printedFiscalReceipts(); });
    };
    TKastraCashRegister::SetSerialNumber("");  // this printer's, read from it
    auto thread = folders.makeThread(lock);
    writeFile(folders.scan("a.txt"), kFiscalReceipt);
    EXPECT_TRUE(thread->ProcessOneFile(folders.scan("a.txt")));
    ASSERT_EQ(receipts(), 1u);

    const QString path = folders.scan("bon.txt");
    writeFile(path, kFiscalReceipt);
    disk.failWrites(
        PrintedFileJournal::defaultFile(PrintedFileJournal::kLibraryName).string() + ".db", ENOSPC);
    EXPECT_TRUE(thread->ProcessOneFile(path));
    disk.failWrites({});
    folders.toastTitles();
    EXPECT_EQ(receipts(), 1u);
    EXPECT_EQ(readFile(path), kFiscalReceipt);
    EXPECT_FALSE(QFile::exists(folders.scan("BonERR/bon.txt")));
    EXPECT_FALSE(QFile::exists(folders.scan("BonANSWER/bon.txt")));
    EXPECT_FALSE(QFile::exists(folders.program("Raspuns/bon.txt")));
    ASSERT_FALSE(folders.toasts.empty());
    EXPECT_EQ(folders.toasts.back()[1], "Evidența bonurilor tipărite");
    EXPECT_TRUE(folders.toasts.back()[2].contains(QLatin1String(PrintedFileJournal::kUnwritable)))
        << folders.toasts.back()[2].toStdString();
    EXPECT_TRUE(folders.toasts.back()[2].contains("No space left on device"))
        << folders.toasts.back()[2].toStdString();

    EXPECT_TRUE(thread->ProcessOneFile(path));
    EXPECT_EQ(receipts(), 2u);
    EXPECT_TRUE(readFile(folders.program("Raspuns/bon.txt")).startsWith("BONOK=1\r\nNRBON=2\r\n"))
        << readFile(folders.program("Raspuns/bon.txt")).constData();
    EXPECT_EQ(readFile(folders.scan("BonOK/bon.txt")), kFiscalReceipt);
}

// After a restart, the first file (dropped while the program was down, or
// once it runs again) with each read of the library's record failing in
// turn: that record as a program killed left it, read anew by the scan's
// look and by a library loaded anew, whose first IRP4 opens it. No read
// sends the file to BonERR or has it answered "not printed", by the scan or
// by the library: it waits in the scan folder, and prints once when it is
// taken again.
class ScanRestartTest : public ::testing::TestWithParam<bool> {};

TEST_P(ScanRestartTest, EachReadOfTheLibrarysRecordFailingLeavesTheFirstFileWaiting) {
    const bool droppedWhileDown = GetParam();
    receipt_test::FailingDisk& disk = programDisk();
    PtyPrinter pty;
    QTemporaryDir libraries;
    const QByteArray stateBefore = qgetenv("XDG_STATE_HOME");
    const auto libraryRecord = [](const QString& state) {
        return std::filesystem::path(QFile::encodeName(state).toStdString()) / "kastra" /
               PrintedFileJournal::kLibraryName;
    };
    const LeftRecord left = leftRecord(libraryRecord(libraries.filePath("first-state")));
    const int runs = receipt_test::failEachReadInTurn(disk, [&](int failing) {
        const QString run = libraries.filePath(QString::number(failing));
        const std::filesystem::path record = libraryRecord(run + "/state");
        putBack(left, record);
        qputenv("XDG_STATE_HOME", QFile::encodeName(run + "/state"));
        // The library loaded anew, as after a restart: a copy is another
        // module, with its own record connection and printer link.
        const QString copy = run + "/libKastra.so";
        ASSERT_TRUE(QFile::copy(KASTRA_LIBRARY_PATH, copy));
        const std::shared_ptr<KastraLibrary> library = KastraLibrary::open(copy);
        const QString libraryAnswers = run + "/answers";
        ASSERT_TRUE(QDir().mkpath(libraryAnswers));
        reinterpret_cast<int (*)(const wchar_t*)>(library->resolve("IRC66"))(
            libraryAnswers.toStdWString().c_str());
        const auto previous = KastraLibrary::install(library);
        QString error;
        ASSERT_TRUE(TKastraCashRegister::SetConnection(QString::fromStdString(pty.server.path()),
                                                       "115200", error))
            << error.toStdString();
        TKastraCashRegister::SetSerialNumber("");
        const auto receipts = [&] {
            return pty.printer.withState([](emulator::PrinterState& state) {
                return state.receipt.printedFiscalReceipts();
            });
        };
        const auto before = receipts();

        ScanFolders folders;
        QRecursiveMutex lock;
        const QString path = folders.scan("bon.txt");
        ASSERT_TRUE(QDir().mkpath(folders.scan()));
        if (droppedWhileDown) {
            writeFile(path, kFiscalReceipt);
        }
        auto thread = folders.makeThread(lock);
        if (!droppedWhileDown) {
            writeFile(path, kFiscalReceipt);
        }
        disk.countReads({record.string() + ".db"}, failing);
        thread->ProcessOneFile(path);
        disk.stopCounting();
        EXPECT_LE(receipts() - before, 1u);
        const QByteArray answer = readFile(folders.program("Raspuns/bon.txt"));
        const QByteArray libraryAnswer = readFile(libraryAnswers + "/bon.txt");
        if (receipts() == before) {
            EXPECT_FALSE(QFile::exists(folders.scan("BonERR/bon.txt")));
            EXPECT_EQ(readFile(path), kFiscalReceipt);
            EXPECT_TRUE(answer.isEmpty()) << answer.constData();
            EXPECT_FALSE(QFile::exists(folders.scan("BonANSWER/bon.txt")));
            EXPECT_TRUE(libraryAnswer.isEmpty()) << libraryAnswer.constData();
            thread->ProcessOneFile(path);
        }
        EXPECT_EQ(receipts() - before, 1u);
        EXPECT_TRUE(readFile(folders.program("Raspuns/bon.txt")).startsWith("BONOK=1\r\n"))
            << readFile(folders.program("Raspuns/bon.txt")).constData();
        EXPECT_EQ(readFile(folders.scan("BonOK/bon.txt")), kFiscalReceipt);

        thread.reset();
        const char* message = nullptr;
        library->IFD80(&message);
        KastraLibrary::install(previous);
        qputenv("XDG_STATE_HOME", stateBefore);
    });
    qputenv("XDG_STATE_HOME", stateBefore);
    EXPECT_GT(runs, 2) << "the header's read and the log's";
}

INSTANTIATE_TEST_SUITE_P(FirstFile, ScanRestartTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& dropped) {
                             return std::string(dropped.param ? "DroppedWhileDown"
                                                              : "DroppedAfterTheStart");
                         });

// Out of paper at the payment: the printer reports it on the ping before
// the payment, the library cancels the receipt and leaves the file for the
// operator. Once the paper is in, the file prints as another receipt, and
// its answer says so.
TEST(ScanPrintsOnceEndToEndTest, OutOfPaperAtThePaymentIsAnsweredWithTheReceiptPrintedAfter) {
    LibraryOnPty rig;
    auto& printer = rig.pty.printer;
    ScanFolders folders;
    QRecursiveMutex lock;
    const QString path = folders.scan("bon.txt");
    auto thread = folders.makeThread(lock);
    writeFile(path, kFiscalReceipt);
    const auto fiscalReceipts = [&] {
        return printer.withState(
            [](emulator::PrinterState& state) { return state.receipt.fiscalReceipts; });
    };
    // The number of a receipt cancelled after its sale (0: none yet).
    const auto cancelledAfterSale = [&] {
        return printer.withState([](emulator::PrinterState& state) {
            const auto& journal = state.receipt.journal;
            return !journal.empty() &&
                           journal.back().kind == emulator::JournalEntry::Kind::Cancelled &&
                           !journal.back().lines.empty()
                       ? journal.back().number
                       : 0ul;
        });
    };

    // Which ping comes before the payment depends on what the library asks
    // first: the paper runs out one ping later on each try, until a receipt
    // is cancelled after its sale.
    for (int ping = 1; cancelledAfterSale() == 0 && ping < 30; ++ping) {
        printer.inject(emulator::Fault::ping(0x42).onCommand(0x09).onOccurrence(ping));
        thread->ProcessOneFile(path);
        printer.clearFaults();
        ASSERT_EQ(fiscalReceipts(), 0u) << "printed before the paper ran out";
        ASSERT_TRUE(thread->WeAreInFixableError());
    }
    const unsigned long cancelledNumber = cancelledAfterSale();
    ASSERT_NE(cancelledNumber, 0ul);
    EXPECT_EQ(readFile(path), kFiscalReceipt);
    EXPECT_TRUE(folders.toastTitles().contains("Lipsă hârtie"));

    thread->ProcessOneFile(path);
    EXPECT_EQ(fiscalReceipts(), 1ul);
    const auto [number, total] = printer.withState([](emulator::PrinterState& state) {
        return std::pair(state.receipt.lastDocumentNumber, state.receipt.fiscalReceipts);
    });
    const QByteArray answer = readFile(folders.program("Raspuns/bon.txt"));
    EXPECT_TRUE(answer.startsWith(
        QString("BONOK=1\r\nNRBON=%1\r\nNRDOC=%2\r\n").arg(number).arg(total).toLatin1()))
        << answer.constData();
    EXPECT_TRUE(answer.contains(QString("%1 a fost anulat (").arg(cancelledNumber).toLatin1()) ||
                answer.contains(QString("%1 au fost anulate (").arg(cancelledNumber).toLatin1()))
        << answer.constData();
    EXPECT_TRUE(answer.endsWith(
        QString("fisierul a fost tiparit din nou, bon nr. %1").arg(number).toLatin1()))
        << answer.constData();
    EXPECT_TRUE(folders.logged("a fost anulat", llWarning));
}

TEST(ScanFolderConflictTest, TheScanFolderCannotBeWhereAnswersAreWritten) {
    QTemporaryDir root;
    const QString program = root.filePath("prog");
    ASSERT_TRUE(QDir().mkpath(program + "/Raspuns"));
    ASSERT_TRUE(QFile::link(program + "/Raspuns", root.filePath("link")));
    const QString refused =
        "Folderul de scanat nu poate fi folderul în care programul scrie răspunsurile (Raspuns) "
        "sau copiile bonurilor (Istoric): ";
    for (const QString& folder : {program + "/Raspuns", program + "/Raspuns/",
                                  root.filePath("link"), program + "/Istoric"}) {
        EXPECT_EQ(TFolderScanThread::ScanFolderConflict(folder, program), refused + folder)
            << folder.toStdString();
    }
    // The scan takes only the files at the top of its folder.
    for (const QString& folder : {program, program + "/Raspuns/x", root.filePath("Bonuri")}) {
        EXPECT_EQ(TFolderScanThread::ScanFolderConflict(folder, program), "")
            << folder.toStdString();
    }

    QRecursiveMutex lock;
    TFolderScanThread::Options options;
    options.programFolder = program;
    try {
        TFolderScanThread thread(lock, 20, program + "/Raspuns", nullptr, options);
        ADD_FAILURE() << "the thread was made";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), refused + program + "/Raspuns");
    }
}

}  // namespace
