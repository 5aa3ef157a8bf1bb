#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "EventWait.h"
#include "FakeKastraLibrary.h"
#include "TestFiles.h"
#include "app/core/FixedPoint.h"
#include "app/core/KastraLibrary.h"
#include "app/core/TFolderScanThread.h"
#include "app/core/TKastraCashRegister.h"

namespace {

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
        return QDir(root_.path() + "/prog").filePath(sub);
    }
    std::unique_ptr<TFolderScanThread> makeThread(QRecursiveMutex& lock) {
        TFolderScanThread::Options options;
        options.programFolder = program();
        options.fileExtensions = "txt";
        auto thread = std::make_unique<TFolderScanThread>(
            lock, 20, scan(),
            [this](const QString& text, TLogLevel level) {
                log.push_back({text, level});
            },
            options);
        thread->SetOnToast([this](const QString& file, const QString& title, const QString& body,
                                  int severity, int ms) {
            toasts.push_back({file, title, body});
            EXPECT_EQ(severity, 2);
            EXPECT_EQ(ms, 5000);
        });
        return thread;
    }
    QStringList history() const {
        return QDir(program("Istoric")).entryList(QDir::Files, QDir::Name);
    }

    std::vector<LogLine> log;
    std::vector<QStringList> toasts;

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

}  // namespace
