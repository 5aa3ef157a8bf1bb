// The main window, its dialogs and the display-free logic behind them: cash
// keypad rules, status texts, report requests, ANAF export ranges and runs,
// device detection (against the emulator over a pseudo-terminal) and the
// session autostart entry.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGlyphRun>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <filesystem>
#include <functional>

#include "EventWait.h"
#include "FakeKastraLibrary.h"
#include "LocalHttpServer.h"
#include "PtyPrinter.h"
#include "TestFiles.h"
#include "app/core/AnafExportRange.h"
#include "app/core/AutostartEntry.h"
#include "app/core/CashAmountInput.h"
#include "app/core/ComHelpers.h"
#include "app/core/FixedPoint.h"
#include "app/core/LogLineFormat.h"
#include "app/core/ReportRequest.h"
#include "app/core/RunEmulatorPort.h"
#include "app/core/Settings.h"
#include "app/core/StatusPresenter.h"
#include "app/core/TAnafZExporter.h"
#include "app/core/ThreadDetectFiscalDevice.h"
#include "app/gui/DesignConstants.h"
#include "app/gui/TF_Auto_Detect.h"
#include "app/gui/TF_Numeric_input_form.h"
#include "app/gui/TF_Tutorial_REG_OPER.h"
#include "app/gui/TF_XML_Export.h"
#include "app/gui/TForm1.h"
#include "app/gui/TKeypadInput.h"
#include "app/gui/TS.h"
#include "commands/RegisterRecords.h"
#include "device/PseudoTerminal.h"
#include "intake/FolderClaim.h"
#include "intake/PrintedFileJournal.h"

namespace {

// ---- Cash keypad ------------------------------------------------------------

TEST(CashAmountInputTest, ParsesFixedPointTextsWithDotOnly) {
    // text is fed to parse, ok is whether it is accepted, and value is the expected result in
    // units of 1/10000, so "25" becomes 250000.
    struct Case {
        const char* text;
        bool ok;
        qint64 value;
    };
    // Signs, a missing integer part and a trailing dot are accepted, and surrounding spaces are
    // trimmed. A fifth decimal rounds: 12.34567 × 10000 = 123456.7 becomes 123457. A comma, a
    // second dot, letters, a lone dot or minus, an empty text and a 15-digit number are all
    // refused.
    const Case cases[] = {
        {"25", true, 250000},   {"-25", true, -250000},
        {".5", true, 5000},     {"12.", true, 120000},
        {" 1.5 ", true, 15000}, {"12.34567", true, 123457},
        {"0.00", true, 0},      {".", false, 0},
        {"", false, 0},         {"1,5", false, 0},
        {"1.2.3", false, 0},    {"abc", false, 0},
        {"-", false, 0},        {"999999999999999", false, 0},
    };
    // The value is compared only for accepted texts, because the output of a refused parse is not
    // part of the rule.
    for (const Case& c : cases) {
        qint64 value = 0;
        EXPECT_EQ(CashAmountInput::parse(QString::fromUtf8(c.text), value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Typing "12.345" ends as "12.34": the third decimal is cut rather than rounded, as "12.349"
// becoming "12.34" also shows. The keypad starts from the "0.00" placeholder and drops it on the
// first key.
TEST(CashAmountInputTest, KeypadTypingAndTheTwoDecimalCut) {
    // Every key goes through the edit check, as the field's change handler does.
    auto type = [](QString text, const QStringList& keys) {
        for (const QString& key : keys) {
            text = CashAmountInput::appendKey(text, key);
            const auto check = CashAmountInput::checkEdit(text);
            if (!check.replacement.isEmpty()) {
                text = check.replacement;
            }
        }
        return text;
    };
    EXPECT_EQ(type("0.00", {"1", "2", ".", "3", "4", "5"}), "12.34");
    // The placeholder's leading zero does not stay: typing 0, dot, 5 gives ".5" rather than "0.5".
    EXPECT_EQ(type("0.00", {"0", ".", "5"}), ".5");
    // A second dot is ignored, so the text is unchanged.
    EXPECT_EQ(type("12.3", {"."}), "12.3");
    // A text that is not a number is replaced by the key just typed.
    EXPECT_EQ(type("abc", {"7"}), "7");
    // After the cut to two decimals, trailing zero decimals go too: "-1.005" becomes "-1.00" and
    // then "-1".
    EXPECT_EQ(CashAmountInput::checkEdit("-1.005").replacement, "-1");
    EXPECT_EQ(CashAmountInput::checkEdit("12.349").replacement, "12.34");
    // Cut to nothing: the field shows "0" and nothing may be sent.
    EXPECT_EQ(CashAmountInput::checkEdit("0.009").replacement, "0");
    // Zero, empty text and a value that cuts to zero are never valid amounts, so the action that
    // sends the amount stays off.
    for (const char* zero : {"0.00", "0", "", "0.009"}) {
        EXPECT_FALSE(CashAmountInput::checkEdit(zero).validAmount) << zero;
    }
    // The sign follows the operation, not the input: a withdrawal is always negative and a deposit
    // always positive.
    EXPECT_EQ(CashAmountInput::signedAmount(250000, TCashOperation::coWithdraw), -250000);
    EXPECT_EQ(CashAmountInput::signedAmount(-250000, TCashOperation::coDeposit), 250000);
    // 12345678905 units of 1/10000 is 1,234,567.8905. It is shown with comma thousands separators,
    // two decimals and "lei" right after the number.
    EXPECT_EQ(CashAmountInput::availableCashText(12345678905),
              QStringLiteral("Suma numerar disponibilă în casă: 1,234,567.89lei"));
}

// ---- Status area --------------------------------------------------------------

TEST(StatusPresenterTest, WarningTextFromStatusFlags) {
    // Every byte is set to the character '0', the "off" value for these flags, so a list built
    // from it gives an empty status text.
    StatusRes status;
    std::memset(&status, '0', sizeof status);
    TStatusLists empty;
    empty.AddFlags(status);
    EXPECT_EQ(StatusPresenter::BuildStatusText(empty), QString());

    // The expected text puts the not-ready line and the full-journal line in one group, then a
    // blank line, then the near-paper-end line in a second group ended by a blank line. This order
    // differs from the order in which the flags are set here.
    status.EJFull = '1';
    status.PrinterNotReadyNoPaper = 1;
    status.NearPaperEnd = '1';
    status.RAMReset = '1';  // information only: not shown
    TStatusLists lists;
    lists.AddFlags(status);
    EXPECT_EQ(StatusPresenter::BuildStatusText(lists),
              QStringLiteral("  • Imprimanta nu este gata sau lipseste hartia\r\n"
                             "  • Jurnalul electronic este PLIN\r\n\r\n"
                             "  • Hartia este aproape terminata\r\n\r\n"));
}

// A busy answer must match one of the known texts exactly. Extra words or a different letter case
// make it an ordinary answer.
TEST(StatusPresenterTest, BusyAnswersAndErrorPages) {
    EXPECT_TRUE(StatusPresenter::IsBusyAnswer("FPR is busy"));
    EXPECT_TRUE(StatusPresenter::IsBusyAnswer("Casa este ocupata"));
    EXPECT_FALSE(StatusPresenter::IsBusyAnswer("FPR is busy, lipsa hartie"));
    EXPECT_FALSE(StatusPresenter::IsBusyAnswer("fpr IS BUSY"));

    using P = StatusPresenter::ErrorPage;
    // The first text mentions a serial port yet maps to RegOper, so naming the port alone does not
    // pick Cable. Both the English and the Romanian paper texts pick Paper, and an unknown text
    // falls back to RegOper.
    const std::pair<const char*, P> pages[] = {
        {"Error reading ping result, port serial", P::RegOper},
        {"Printer OUT OF PAPER", P::Paper},
        {"Lipsa hartie", P::Paper},
        {"Deschiderea portului SERIAL a esuat", P::Cable},
        {"Verificati daca e pornita", P::Cable},
        {"Eroare necunoscuta", P::RegOper},
    };
    for (const auto& [text, page] : pages) {
        EXPECT_EQ(StatusPresenter::ErrorPageFor(QString::fromUtf8(text)), page) << text;
    }
    // Wrapping a text as a status read error and taking the device error back out leaves the text
    // behind one leading space.
    EXPECT_EQ(StatusPresenter::DeviceErrorText(StatusPresenter::StatusReadErrorText("x")), " x");
}

// ---- Reports page -------------------------------------------------------------

TEST(ReportRequestTest, InputsPickTheCallOrTheOperatorsMessage) {
    using C = ReportRequest::Call;
    // Each case holds the range, report type, start and stop texts and the print flag as the
    // operator set them. It also holds whether Build accepts them, the call it picks and the
    // message it gives otherwise.
    struct Case {
        TReportRange range;
        TReportType type;
        const char* start;
        const char* stop;
        bool print;
        bool ok;
        C call;
        const char* error;
    };
    // Z numbers take an explicit sign ("-1", "+2") but not a leading space (" 3"). The payment
    // methods report must be printed. A fiscal receipt range allows only the journal report, and a
    // date range ignores the number texts entirely.
    const Case cases[] = {
        {TReportRange::ZRange, TReportType::VatRates, "3", "9", false, true, C::VATByZNum, ""},
        {TReportRange::ZRange, TReportType::EJournal, "-1", "+2", false, true, C::EJByZNum, ""},
        {TReportRange::ZRange, TReportType::PaymentMethods, "1", "2", true, true, C::PaymentByZNum,
         ""},
        {TReportRange::ZRange, TReportType::VatRates, " 3", "9", false, false, C::VATByZNum,
         "Număr incorect primul nr. Z"},
        {TReportRange::ZRange, TReportType::VatRates, "3", "x", false, false, C::VATByZNum,
         "Număr incorect ultimul nr. Z"},
        {TReportRange::ZRange, TReportType::PaymentMethods, "1", "2", false, false, C::VATByZNum,
         "PaymentMethods report suports only printing."},
        {TReportRange::FiscalReceiptRange, TReportType::EJournal, "10", "20", true, true,
         C::EJByZBillNum, ""},
        {TReportRange::FiscalReceiptRange, TReportType::VatRates, "10", "20", true, false,
         C::EJByZBillNum,
         "Doar rapoarte tip Document sunt suportate cu interval de număr bon fiscal"},
        {TReportRange::FiscalReceiptRange, TReportType::EJournal, "", "20", true, false,
         C::EJByZBillNum, "Număr incorect primul nr. Bon fiscal"},
        {TReportRange::DateRange, TReportType::VatRates, "", "", false, true, C::VATByDate, ""},
        {TReportRange::DateRange, TReportType::PaymentMethods, "", "", true, true, C::PaymentByDate,
         ""},
    };
    for (const Case& c : cases) {
        ReportInputs inputs;
        inputs.range = c.range;
        inputs.type = c.type;
        // The same texts go into both the Z and the receipt fields, so each case is read the same
        // way whichever range the inputs pick.
        inputs.startZText = inputs.startBonText = QString::fromUtf8(c.start);
        inputs.stopZText = inputs.stopBonText = QString::fromUtf8(c.stop);
        // Equal start and stop dates are a valid date range. The rule that start must not come
        // after stop is checked separately below.
        inputs.startDate = inputs.stopDate = QDate(2024, 3, 5);
        inputs.shouldPrint = c.print;
        ReportRequest request;
        QString error;
        // ASSERT, so that a wrong accept or refuse stops the loop before request.call or error is
        // read for the wrong outcome.
        ASSERT_EQ(ReportRequest::Build(inputs, request, error), c.ok) << c.start << c.error;
        if (c.ok) {
            EXPECT_EQ(request.call, c.call);
        } else {
            EXPECT_EQ(error, QString::fromUtf8(c.error));
        }
    }
    // Default inputs with the start date one day after the stop date are refused with the
    // date-order message.
    ReportInputs dates;
    dates.startDate = QDate(2024, 3, 6);
    dates.stopDate = QDate(2024, 3, 5);
    ReportRequest request;
    QString error;
    EXPECT_FALSE(ReportRequest::Build(dates, request, error));
    EXPECT_EQ(error, QStringLiteral("Data start trebuie să fie mai mică decât data stop"));
}

// A Z range 4..7 runs through the fake library as IFD94. Its byte answer becomes the text
// unchanged, and the memo shows a first line only up to 50 characters long.
TEST(ReportRequestTest, ZRangeReachesTheJournalExportAndTheMemoDropsALongHeading) {
    fake_library::Installed library;
    fake_library::state() = {};
    // The bytes the fake library hands back as the report, with a CRLF between the two lines.
    fake_library::state().data = {'H', '\r', '\n', 'L', '1'};
    ReportInputs inputs;
    inputs.range = TReportRange::ZRange;
    inputs.startZText = "4";
    inputs.stopZText = "7";
    ReportRequest request;
    QString error;
    ASSERT_TRUE(ReportRequest::Build(inputs, request, error));
    QString text;
    ASSERT_TRUE(request.Execute(text, error)) << error.toStdString();
    EXPECT_EQ(fake_library::state().calls.back(), "IFD94");
    // Storage, receipt kinds, report kinds (Z reports included), first, last.
    const std::vector<double>& numbers = fake_library::state().numbers;
    ASSERT_EQ(numbers.size(), 5u);
    EXPECT_EQ(numbers[1], 0x40);
    EXPECT_EQ(numbers[2], 0x42);
    EXPECT_EQ(numbers[3], 4.0);
    EXPECT_EQ(numbers[4], 7.0);
    EXPECT_EQ(text, QStringLiteral("H\r\nL1"));

    // A first line of exactly 50 '=' characters is kept. At 51 characters it is dropped together
    // with its CRLF, leaving only "rest".
    const QString fifty(50, QLatin1Char('='));
    EXPECT_EQ(ReportRequest::MemoText(fifty + "\r\nrest"), fifty + "\r\nrest");
    EXPECT_EQ(ReportRequest::MemoText(fifty + "=\r\nrest"), "rest");
}

// ---- ANAF export --------------------------------------------------------------

TEST(AnafExportRangeTest, FolderNamesAndZRangeLookUps) {
    // A month selection zero-pads the month in the folder name, so "2" gives "Luna_02".
    AnafExportSelection month;
    month.monthText = "2";
    month.yearText = "2024";
    EXPECT_EQ(AnafExportRange::ExportFolderName(month), "Export_XML_2024_Luna_02");
    QDate asked[2];
    int start = 0;
    int stop = 0;
    QString error;
    // For a month, the first lookup is asked for the month's first day and the second for its last
    // day: 2024 is a leap year, so the last is 29 February. The two Z numbers come back unchanged
    // as start and stop.
    ASSERT_TRUE(AnafExportRange::GetZRangeUsingUISelection(
        month, start, stop, error,
        [&](const QDate& d, int& z, QString&) { return asked[0] = d, z = 40, true; },
        [&](const QDate& d, int& z, QString&) { return asked[1] = d, z = 58, true; }));
    EXPECT_EQ(asked[0], QDate(2024, 2, 1));
    EXPECT_EQ(asked[1], QDate(2024, 2, 29));
    EXPECT_EQ(std::pair(start, stop), std::pair(40, 58));

    AnafExportSelection dates;
    dates.type = TXMLRangeType::DateRange;
    dates.startDate = QDate(2024, 1, 3);
    dates.stopDate = QDate(2024, 1, 9);
    EXPECT_EQ(AnafExportRange::ExportFolderName(dates),
              "Export_XML_Perioada_03.01.2024-09.01.2024");
    // When the first lookup fails, its error text is returned as is and the range is refused.
    EXPECT_FALSE(AnafExportRange::GetZRangeUsingUISelection(
        dates, start, stop, error,
        [](const QDate&, int&, QString& e) { return e = "casa oprita", false; },
        [](const QDate&, int&, QString&) { return true; }));
    EXPECT_EQ(error, "casa oprita");

    // Z numbers typed by hand are not put in order here: 12..9 is accepted as given. The folder
    // name is built from the raw texts.
    AnafExportSelection zs;
    zs.type = TXMLRangeType::ZRange;
    zs.startZText = "12";
    zs.stopZText = "9";
    EXPECT_EQ(AnafExportRange::ExportFolderName(zs), "Export_XML_Interval_Z_12-9");
    ASSERT_TRUE(AnafExportRange::GetZRangeUsingUISelection(zs, start, stop, error));
    EXPECT_EQ(std::pair(start, stop), std::pair(12, 9));
    zs.stopZText = "9a";
    EXPECT_FALSE(AnafExportRange::GetZRangeUsingUISelection(zs, start, stop, error));
    EXPECT_EQ(error, QStringLiteral("Numărul Z-ului de stop este incorect"));
    // A month outside 1..12 is refused with an English message before any lookup.
    month.monthText = "13";
    EXPECT_FALSE(AnafExportRange::GetZRangeUsingUISelection(month, start, stop, error));
    EXPECT_EQ(error, "Month must be between 1 and 12.");

    QTemporaryDir dir;
    QString folder;
    // Surrounding spaces of the typed path are trimmed, and the missing folders a and b are
    // created. The export folder named from the raw texts, "12-9a", is made inside them.
    ASSERT_TRUE(
        AnafExportRange::PrepareExportFolder("  " + dir.filePath("a/b") + " ", zs, folder, error));
    EXPECT_TRUE(QFileInfo(dir.filePath("a/b/Export_XML_Interval_Z_12-9a")).isDir());
}

// Either Z number being 0 means no Z report at that end. A first number above the last, as 42..41,
// means no Z fell inside the period. All these are refused with one plain text, while a single Z
// (40..40) is accepted.
TEST(AnafExportRangeTest, APeriodWithoutZReportsIsRefusedWithAPlainText) {
    // The printer answers no number (0) for an end without a Z report; a
    // month between two Z reports gives the next one first, the one before last.
    struct Case {
        int first;
        int last;
        bool ok;
    };
    const Case cases[] = {{0, 0, false},   {0, 7, false},  {7, 0, false},
                          {42, 41, false}, {40, 40, true}, {40, 58, true}};
    // Month and date selections both go through the same check, so each case is run for each kind.
    for (TXMLRangeType type : {TXMLRangeType::MonthRange, TXMLRangeType::DateRange}) {
        for (const Case& c : cases) {
            AnafExportSelection selection;
            selection.type = type;
            selection.monthText = "2";
            selection.yearText = "2024";
            selection.startDate = QDate(2024, 2, 1);
            selection.stopDate = QDate(2024, 2, 29);
            int start = -1;
            int stop = -1;
            QString error;
            const bool ok = AnafExportRange::GetZRangeUsingUISelection(
                selection, start, stop, error,
                [&](const QDate&, int& z, QString&) { return z = c.first, true; },
                [&](const QDate&, int& z, QString&) { return z = c.last, true; });
            EXPECT_EQ(ok, c.ok) << c.first << ".." << c.last;
            // On success the error stays empty, and on refusal it is exactly kNoZReportInPeriod.
            EXPECT_EQ(error, c.ok ? QString() : AnafExportRange::kNoZReportInPeriod);
        }
    }
}

// Collects what the exporter reports through its callbacks. completed stays -1 until OnCompleted
// fires, which is how runExport knows the run has ended.
struct ExportRun {
    std::vector<TAnafZExportProgress> progress;
    std::vector<std::pair<int, QString>> errors;
    int completed = -1;
};

// One export of Z reports `first`..`last` with the period file, run to its end.
ExportRun runExport(const QString& out, int first, int last, const TAnafZExporter::Device& device,
                    const QString& cacheParent) {
    // The true argument asks for the period file after the Z files, as the comment on runExport
    // says.
    TAnafZExporter exporter(out, first, last, true, device, cacheParent);
    ExportRun run;
    exporter.OnProgress = [&](const TAnafZExportProgress& p) { run.progress.push_back(p); };
    exporter.OnError = [&](int z, const QString& m) { run.errors.emplace_back(z, m); };
    exporter.OnCompleted = [&](TAnafZExportCompletedKind k) { run.completed = k; };
    exporter.Start();
    // The callbacks arrive after Start returns, so the run is awaited. This is EXPECT rather than
    // ASSERT because the function returns a value.
    EXPECT_TRUE(waitUntil([&] { return run.completed >= 0; }));
    return run;
}

TEST(TAnafZExporterTest, WritesEachZOnceThenFromTheCacheAndThePeriodFile) {
    QTemporaryDir dir;
    std::vector<QString> asked;
    auto write = [](const QString& path, const QByteArray& bytes) {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    };
    // The three device callbacks give the serial number, write one Z file and write the period
    // file. The Z writer stores the Z number as text, so a file's content shows which call made
    // it.
    TAnafZExporter::Device device{[] { return QStringLiteral("AB123"); },
                                  [&](const QString& path, int z, QString&) {
                                      asked.push_back(QStringLiteral("Z%1").arg(z));
                                      return write(path, QByteArray::number(z));
                                  },
                                  [&](const QString& path, int a, int b, QString&) {
                                      asked.push_back(QStringLiteral("P%1-%2").arg(a).arg(b));
                                      return write(path, "period");
                                  }};
    const QString out1 = dir.filePath("out1");
    const QString out2 = dir.filePath("out2");
    QDir().mkpath(out1);
    QDir().mkpath(out2);
    {
        // Z 5..7 plus the period file make four items, and eight progress reports arrive for them.
        // The last report counts all four and marks the period file.
        const ExportRun run = runExport(out1, 5, 7, device, dir.path());
        EXPECT_EQ(run.completed, ekSuccess);
        ASSERT_EQ(run.progress.size(), 8u);
        EXPECT_EQ(run.progress.back().Total, 4);
        EXPECT_EQ(run.progress.back().LastExtractedIndex, 4);
        EXPECT_TRUE(run.progress.back().IsCentralizator);
    }
    for (const char* name :
         {"AB123_Z0005.p7b", "AB123_Z0006.p7b", "AB123_Z0007.p7b", "Perioada_raportare.p7b"}) {
        EXPECT_TRUE(QFile::exists(out1 + "/" + name)) << name;
    }
    // Each Z file is also kept under DailyXML in the cache folder. The second run into out2 finds
    // Z5 to Z7 there and asks the device for none of them. The period file is not cached, so it is
    // asked for twice.
    EXPECT_TRUE(QFile::exists(dir.filePath("DailyXML/AB123_Z0006.p7b")));
    EXPECT_EQ(runExport(out2, 5, 7, device, dir.path()).completed, ekSuccess);
    QFile cached(out2 + "/AB123_Z0006.p7b");
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    // "6" is what the first run's writer stored, so out2 holds the cached copy.
    EXPECT_EQ(cached.readAll(), "6");
    const std::vector<QString> expected = {"Z5", "Z6", "Z7", "P5-7", "P5-7"};
    EXPECT_EQ(asked, expected);
}

// An empty serial number, a Z writer that always fails with "nu" and a period writer that always
// succeeds.
TEST(TAnafZExporterTest, BadRangesAndFailuresEndTheRun) {
    QTemporaryDir dir;
    std::vector<QString> asked;
    TAnafZExporter::Device device{[] { return QString(); },
                                  [&](const QString&, int z, QString& e) {
                                      asked.push_back(QStringLiteral("Z%1").arg(z));
                                      return e = "nu", false;
                                  },
                                  [&](const QString&, int a, int b, QString&) {
                                      asked.push_back(QStringLiteral("P%1-%2").arg(a).arg(b));
                                      return true;
                                  }};
    {
        // First above last by two is an invalid range. It fails with Z 0 in the error and reaches
        // no device callback.
        const ExportRun run = runExport(dir.path(), 10, 8, device, dir.path());
        EXPECT_EQ(run.completed, ekFailed);
        ASSERT_EQ(run.errors.size(), 1u);
        EXPECT_EQ(run.errors[0], std::pair(0, QStringLiteral("Invalid Z range.")));
    }
    // First one above last (10..9) is an empty Z range. It succeeds, and only the period file
    // P10-9 is asked for.
    EXPECT_EQ(runExport(dir.path(), 10, 9, device, dir.path()).completed, ekSuccess);
    {
        // The first Z that fails ends the run with that Z and the writer's text. Z4 and the period
        // file are never asked for.
        const ExportRun run = runExport(dir.path(), 3, 4, device, dir.path());
        EXPECT_EQ(run.completed, ekFailed);
        ASSERT_EQ(run.errors.size(), 1u);
        EXPECT_EQ(run.errors[0], std::pair(3, QStringLiteral("nu")));
    }
    const std::vector<QString> expected = {"P10-9", "Z3"};
    EXPECT_EQ(asked, expected);
    // Z numbers are zero-padded to four digits, and wider numbers are kept whole. A negative
    // number keeps its sign before the padding, and an empty serial number leaves the name
    // starting with the underscore.
    EXPECT_EQ(TAnafZExporter::ZFileName("", 42), "_Z0042.p7b");
    EXPECT_EQ(TAnafZExporter::ZFileName("S", 123456), "S_Z123456.p7b");
    EXPECT_EQ(TAnafZExporter::ZFileName("S", -5), "S_Z-0005.p7b");
}

// ---- Device detection -----------------------------------------------------------

TEST(ThreadDetectFiscalDeviceTest, TriesEveryPortFastestSpeedFirstUntilOneAnswers) {
    // The speeds are listed slowest first but tried fastest first, all seven on COM1. COM3 then
    // goes 115200, 57600, 38400, 19200, 14400 and answers at 9600, which makes 7 + 6 = 13
    // attempts. COM4 is never tried.
    QStringList attempts;
    ThreadDetectFiscalDevice thread({"COM1", "COM3", "COM4"},
                                    {"4800", "9600", "14400", "19200", "38400", "57600", "115200"},
                                    [&](const QString& port, const QString& speed, QString& error) {
                                        attempts << port + "/" + speed;
                                        error = "nimic";
                                        return port == "COM3" && speed == "9600";
                                    });
    thread.start();
    ASSERT_TRUE(thread.wait(10000));
    EXPECT_TRUE(thread.Found());
    EXPECT_EQ(thread.CurrentCom(), "COM3");
    EXPECT_EQ(thread.CurrentSpeed(), "9600");
    EXPECT_EQ(attempts.size(), 13);
    EXPECT_EQ(attempts.first(), "COM1/115200");
    EXPECT_EQ(attempts[6], "COM1/4800");
    EXPECT_EQ(attempts[7], "COM3/115200");
    EXPECT_EQ(attempts.last(), "COM3/9600");
    // Duplicates are dropped, ttyS names come before ttyUSB names, and numbers sort by value, so
    // ttyS2 comes before ttyS10.
    const QStringList sorted = {"/dev/ttyS2", "/dev/ttyS10", "/dev/ttyUSB0", "/dev/ttyUSB1"};
    EXPECT_EQ(ComHelpers::SortPortNames(
                  {"/dev/ttyUSB1", "/dev/ttyS10", "/dev/ttyUSB0", "/dev/ttyS2", "/dev/ttyS10"}),
              sorted);
}

// by-id holds one link to ttyUSB7 and one link to a path that does not exist. Only the first is
// listed as a stable name.
TEST(ComHelpersTest, StableNamesShowTheirDeviceAndDetectionTriesEachDeviceOnce) {
    QTemporaryDir dir;
    const QString usb = dir.filePath("ttyUSB7");
    const QString serial = dir.filePath("ttyS3");
    writeFile(usb, "");
    writeFile(serial, "");
    QDir().mkpath(dir.filePath("by-id"));
    const QString link = dir.filePath("by-id/usb-FTDI_FT232R_A1-if00-port0");
    ASSERT_TRUE(QFile::link(usb, link));
    ASSERT_TRUE(QFile::link(dir.filePath("gone"), dir.filePath("by-id/usb-gone-port0")));

    // The system's own ports come first; the stable names follow.
    QList<ComPortEntry> byId;
    // The listing also holds the machine's own ports, so only entries under the temporary folder
    // are compared.
    for (const ComPortEntry& entry : ComHelpers::ListComPortEntries(dir.filePath("by-id"))) {
        if (entry.port.startsWith(dir.path())) {
            byId.append(entry);
        }
    }
    // A stable name's label shows the link, an arrow and the device it resolves to.
    const ComPortEntry stable{link, link + QStringLiteral(" → ") + usb};
    EXPECT_EQ(byId, QList<ComPortEntry>{stable});

    const QList<ComPortEntry> listed = {{serial, serial}, {usb, usb}, stable};
    const QString otherLink = dir.filePath("printer");
    ASSERT_TRUE(QFile::link(serial, otherLink));
    // Detection tries each device once, under one name. With nothing typed, ttyUSB7 is left out
    // because the stable link already reaches it. A typed name is trimmed and tried first. A typed
    // link to ttyS3 takes ttyS3's place.
    const struct {
        QString typed;
        QStringList tried;
    } cases[] = {
        {"", {serial, link}},
        {" /dev/pts/77 ", {"/dev/pts/77", serial, link}},
        {usb, {serial, link}},
        {otherLink, {otherLink, link}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComHelpers::DetectionPorts(listed, c.typed), c.tried) << c.typed.toStdString();
    }
    // A label maps back to its link path. Text that matches no label is trimmed and used as the
    // port itself.
    EXPECT_EQ(ComHelpers::PortForText(listed, stable.label), link);
    EXPECT_EQ(ComHelpers::PortForText(listed, " /dev/pts/5 "), "/dev/pts/5");
}

// The real library as the application's binding; at the end its port is
// closed and the binding restored.
class RealLibrary {
  public:
    // Installs the real library as the application's binding and keeps the binding it replaces.
    RealLibrary() : previous_(KastraLibrary::install(KastraLibrary::open(KASTRA_LIBRARY_PATH))) {}
    ~RealLibrary() {
        const char* message = nullptr;
        // IFD80 runs before the previous binding is put back. This lets the real library close its
        // port while it is still the installed one.
        KastraLibrary::instance().IFD80(&message);
        KastraLibrary::install(previous_);
    }
    RealLibrary(const RealLibrary&) = delete;
    RealLibrary& operator=(const RealLibrary&) = delete;

  private:
    std::shared_ptr<KastraLibrary> previous_;
};

// The real library on an emulated printer's pseudo-terminal, which stops
// serving once the library has let go of it.
class LibraryOnEmulatorLine {
  public:
    // The pseudo-terminal's path, which the tests type or offer as a port.
    QString path() const { return QString::fromStdString(pty_.server.path()); }

  private:
    // Declared before library_, so it is built first and destroyed last. The library therefore
    // lets go of the line before the emulator stops serving it.
    PtyPrinter pty_;
    RealLibrary library_;
};

// The first candidate does not exist, and the second is the emulator's line. Detection should
// settle on the line at 115200, the first speed tried, and close the dialog accepted.
TEST(ThreadDetectFiscalDeviceTest, FindsTheEmulatorsLineThroughTheLibrary) {
    LibraryOnEmulatorLine line;
    QTemporaryDir dir;
    TF_Auto_Detect dialog;
    dialog.SetCandidates(
        [&] {
            return QStringList{dir.filePath("no-such-port"), line.path()};
        },
        ThreadDetectFiscalDevice::cashRegisterProbe());
    dialog.show();
    // Up to a minute, since each probe goes through the real library over the pseudo-terminal.
    ASSERT_TRUE(waitUntil([&] { return !dialog.isVisible(); }, 60000));
    EXPECT_EQ(dialog.result(), 1);
    EXPECT_EQ(dialog.DetectedComPort(), line.path());
    EXPECT_EQ(dialog.DetectedComSpeed(), "115200");
    auto* grid = dialog.findChild<QTableWidget*>("GridDetect");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 2);
    // Row 1 is the emulator's line, and its status column holds the found text.
    EXPECT_EQ(grid->item(1, 2)->text(), ThreadDetectFiscalDevice::kFound);
}

// ---- Forms --------------------------------------------------------------------

class FormsTest : public ::testing::Test {
  protected:
    // The working directory moves to the temporary folder. Files the window reads or writes there,
    // such as settings.ini, then stay inside the test's own folder.
    void SetUp() override {
        previousDir = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(dir.path()));
    }
    void TearDown() override { QDir::setCurrent(previousDir); }

    // The text of the window's newest log line.
    static QString lastLogLine(TForm1& window) {
        // Each log row is a widget whose LogText label holds the text. The early return keeps an
        // empty log from being dereferenced after EXPECT_GT has reported it.
        auto* lines = window.findChild<QListWidget*>("ListBoxMainLog");
        EXPECT_GT(lines->count(), 0);
        if (lines->count() == 0) {
            return {};
        }
        return lines->itemWidget(lines->item(lines->count() - 1))
            ->findChild<QLabel*>("LogText")
            ->text();
    }

    QTemporaryDir dir;
    QString previousDir;
};

// Each test gets its own XDG_CONFIG_HOME inside the temporary folder.
TEST_F(FormsTest, MainWindowLoadsWithItsNamedControlsAndStartsOnTheConnectionPage) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    // With no port stored, the resident start switch is ignored and the window is shown.
    TForm1 window(nullptr, {"auto_start_rezident"});
    EXPECT_TRUE(window.ShouldBeShown());  // no port stored: the switch is ignored
    for (const char* name : {"LabelSerialNumber", "LabelStatusErrors", "CommErrorMessageLabel",
                             "Label3", "Label7", "Label9", "BusyLabel"}) {
        EXPECT_NE(window.findChild<QLabel*>(name), nullptr) << name;
    }
    for (const char* name : {"ButtonStartStopDriver", "Button3", "Button7", "Button8",
                             "ButonRaportDupaBon", "ButonPrintareRaport"}) {
        EXPECT_NE(window.findChild<QPushButton*>(name), nullptr) << name;
    }
    auto* pages = window.findChild<QStackedWidget*>("MainTabControl");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentWidget()->objectName(), "TabConfigureConnection");
    auto* startStop = window.findChild<QPushButton*>("ButtonStartStopDriver");
    EXPECT_EQ(startStop->text(), QStringLiteral("Printare este oprită! \nStart procesare"));

    // A missing scan folder keeps processing stopped.
    window.findChild<QLineEdit*>("EditPath")->setText(dir.filePath("missing"));
    // The start is refused and DriverStarted stays false.
    window.SetDriverStarted(true);
    EXPECT_FALSE(window.DriverStarted());
    // So does the folder the answers are written to: the scan would read them
    // back as receipts.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Raspuns")));
    window.findChild<QLineEdit*>("EditPath")->setText(dir.filePath("Raspuns"));
    QString refused;
    EXPECT_FALSE(window.CheckScanFolder(refused));
    EXPECT_TRUE(refused.startsWith("Folderul de scanat nu poate fi folderul"))
        << refused.toStdString();
    window.SetDriverStarted(true);
    EXPECT_FALSE(window.DriverStarted());
    // So does a folder another scan holds, and the operator reads why.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Bonuri")));
    // A FolderClaim taken by another scan on Bonuri makes the window refuse the same folder and
    // log why.
    FolderClaim otherScan;
    std::string claimError;
    ASSERT_TRUE(
        otherScan.claim(QFile::encodeName(dir.filePath("Bonuri")).toStdString(), claimError));
    window.findChild<QLineEdit*>("EditPath")->setText(dir.filePath("Bonuri"));
    window.SetDriverStarted(true);
    EXPECT_FALSE(window.DriverStarted());
    const QString last = lastLogLine(window);
    EXPECT_TRUE(last.contains("este deja monitorizat")) << last.toStdString();

    // Choosing the document range forces the documents report.
    window.SetReportType(TReportType::VatRates);
    window.SetReportsRangeType(TReportRange::FiscalReceiptRange);
    EXPECT_EQ(window.ReportType(), TReportType::EJournal);
    EXPECT_FALSE(window.findChild<QPushButton*>("ButonRaportCoteTVA")->isEnabled());
    EXPECT_TRUE(window.ReportPageInputs(false).includeFiscal);
    window.SetReportsRangeType(TReportRange::DateRange);
    EXPECT_TRUE(window.findChild<QPushButton*>("ButonRaportCoteTVA")->isEnabled());
    EXPECT_FALSE(window.ReportPageInputs(false).includeFiscal);

    // After 101 lines the log keeps 100, dropping the oldest, and selects the newest at row 99.
    for (int i = 0; i < 101; ++i) {
        window.AddLogLine(QStringLiteral("linia %1").arg(i), llOK);
    }
    auto* log = window.findChild<QListWidget*>("ListBoxMainLog");
    EXPECT_EQ(log->count(), 100);
    EXPECT_EQ(log->currentRow(), 99);
}

// A start of processing refused by a record of printed files found damaged
// (its mark there) is told as the scan tells the damage it finds: the log's
// line leads with the stop of printing, not with the thread's failure.
TEST_F(FormsTest, AStartRefusedByADamagedRecordLeadsWithTheStopOfPrinting) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    TForm1 window(nullptr, {});
    ASSERT_TRUE(QDir().mkpath(dir.filePath("Bonuri")));
    // The damage mark is made for this record path, and the log line is expected to name the same
    // path.
    const std::filesystem::path database =
        QFile::encodeName(dir.filePath("BonuriTiparite.dat.db")).toStdString();
    {
        QFile mark(QString::fromStdString(PrintedFileJournal::damageMark(database).string()));
        ASSERT_TRUE(mark.open(QIODevice::WriteOnly));
        mark.write("database disk image is malformed\n");
    }
    // The scan folder exists, so the damaged record is what refuses the start.
    window.findChild<QLineEdit*>("EditPath")->setText(dir.filePath("Bonuri"));
    window.SetDriverStarted(true);
    EXPECT_FALSE(window.DriverStarted());
    const QString last = lastLogLine(window);
    EXPECT_TRUE(last.startsWith(QStringLiteral("Evidența bonurilor tipărite: Printarea s-a oprit: "
                                               "Registrul bonurilor tiparite nu poate "
                                               "fi citit: ") +
                                QString::fromStdString(database.string())))
        << last.toStdString();
    // The log line also points the operator to the rescue script.
    EXPECT_TRUE(last.contains("scripts/rescue-record")) << last.toStdString();
}

TEST_F(FormsTest, ConnectionPageTakesATypedPortThatDetectionTriesFirst) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    LibraryOnEmulatorLine line;
    const QString pty = line.path();
    {
        TForm1 window(nullptr, {});
        auto* ports = window.findChild<QComboBox*>("ComboComPorts");
        ASSERT_NE(ports, nullptr);
        ASSERT_TRUE(ports->isEditable());
        // A pseudo-terminal is no port the system lists: the operator types it.
        ports->setEditText(" " + pty + " ");
        EXPECT_EQ(window.DetectionPorts().value(0), pty);
        auto* speeds = window.findChild<QComboBox*>("ComboComSpeeds");
        speeds->setCurrentIndex(speeds->findText("115200"));
        // Applying the connection moves to the main page and stores the typed port in settings.ini
        // in the working directory.
        window.findChild<QPushButton*>("Button2")->click();
        EXPECT_EQ(
            window.findChild<QStackedWidget*>("MainTabControl")->currentWidget()->objectName(),
            "TabMain");
        EXPECT_NE(readFile(dir.filePath("settings.ini")).indexOf("SerialComPort=" + pty.toUtf8()),
                  -1);
        // The status read the applied connection started ends before the
        // window, so its thread is not left behind.
        ASSERT_TRUE(waitUntil([&] { return !window.StatusRefreshRunning(); }));
    }
    {
        // Stored, it is shown as typed at the next start.
        TForm1 window(nullptr, {});
        // The second window reads the stored port back and shows it as the current text.
        EXPECT_EQ(window.findChild<QComboBox*>("ComboComPorts")->currentText(), pty);
        EXPECT_EQ(window.CurrentComPort(), pty);
        ASSERT_TRUE(waitUntil([&] { return !window.StatusRefreshRunning(); }));
    }
}

// The pseudo-terminal of a finished scripts/run's emulator, still named in
// settings.ini, may be another program's terminal by now: only the run that
// marked it, or an operator who chose it, has the window open it.
TEST_F(FormsTest, APortMarkedAsARunsEmulatorIsOpenedOnlyByThatRun) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    // The real library is installed, so the window truly opens whatever port it chooses to open.
    const RealLibrary library;
    // Compares every mode flag, the control characters and both speeds. Equal results prove that
    // nothing reconfigured the terminal.
    const auto sameMode = [](const termios& a, const termios& b) {
        return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
               a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
               cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
    };
    // The configured port, another one, or none.
    enum class Port { This, Other, None };
    // The mark names the configured port, another port or none. runPort is what the environment
    // says the current run's emulator is. opened says whether the window is expected to use the
    // port.
    const struct {
        const char* what;
        Port mark;
        Port runPort;
        bool opened;
    } cases[] = {
        {"a finished run's emulator, the application started by hand", Port::This, Port::None,
         false},
        {"a finished run's emulator, the application started by another run", Port::This,
         Port::Other, false},
        {"the run's own emulator", Port::This, Port::This, true},
        {"a pseudo-terminal the operator chose", Port::None, Port::None, true},
        {"a port set by hand over a run's", Port::Other, Port::None, true},
    };
    // The lowest free terminal numbers are those other programs gave up
    // last, and a program may still name one and write into it (the fault
    // tested here): they are held, so that each case's terminal is above them.
    std::vector<std::unique_ptr<PseudoTerminal>> lowest;
    // Holds the 32 lowest free terminals so that each case's terminal is numbered above them.
    for (int i = 0; i < 32; ++i) {
        lowest.push_back(std::make_unique<PseudoTerminal>());
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Another program's terminal, in the mode a new one has.
        PseudoTerminal terminal(false);
        const QByteArray port = QByteArray::fromStdString(terminal.path());
        // Other is the configured path with "0" appended, a different name that never equals it.
        const auto name = [&](Port which) {
            return which == Port::This ? port : which == Port::Other ? port + "0" : QByteArray();
        };
        // Writes settings.ini with the configured port and speed, plus the mark line only when the
        // case has a mark.
        writeFile(dir.filePath("settings.ini"),
                  "[General]\r\nSerialComPort=" + port + "\r\nSerialComSpeed=115200\r\n" +
                      (c.mark == Port::None
                           ? QByteArray()
                           : RunEmulatorPort::kSettingKey.toUtf8() + '=' + name(c.mark) + "\r\n"));
        if (c.runPort == Port::None) {
            qunsetenv(RunEmulatorPort::kEnvironmentVariable);
        } else {
            qputenv(RunEmulatorPort::kEnvironmentVariable, name(c.runPort));
        }
        QString lastLog;
        QString page;
        std::vector<unsigned char> written;
        const termios before = terminal.settings();
        termios after{};
        {
            // What the window opens, it opens as it is made.
            TForm1 window(nullptr, {});
            // Reads whatever the window wrote during construction without waiting, since any
            // opening happens as the window is made.
            written = terminal.receive(0);
            after = terminal.settings();
            ASSERT_TRUE(waitUntil([&] { return !window.StatusRefreshRunning(); }));
            auto* lines = window.findChild<QListWidget*>("ListBoxMainLog");
            if (lines->count() > 0) {
                lastLog = lines->itemWidget(lines->item(lines->count() - 1))
                              ->findChild<QLabel*>("LogText")
                              ->text();
            }
            page =
                window.findChild<QStackedWidget*>("MainTabControl")->currentWidget()->objectName();
        }
        // Nothing the application starts takes the run's port for its own.
        EXPECT_FALSE(qEnvironmentVariableIsSet(RunEmulatorPort::kEnvironmentVariable));
        Settings settings(dir.path());
        settings.LoadSettings();
        // An opened port received bytes and stays configured. The mark survives only when it named
        // this port, and a mark on another port is removed.
        if (c.opened) {
            EXPECT_FALSE(written.empty());
            EXPECT_EQ(settings.GetSettingValue(Settings::kSerialComPort), port);
            // A mark on another port than the configured one is cleared.
            EXPECT_EQ(settings.GetSettingValue(RunEmulatorPort::kSettingKey),
                      c.mark == Port::This ? port : QByteArray());
            continue;
        }
        // An unopened port got no bytes and kept its mode. The port and the mark are cleared while
        // the speed is kept, the log explains why, and the window stays on the connection page.
        EXPECT_EQ(written, std::vector<unsigned char>());
        EXPECT_TRUE(sameMode(after, before));
        // Settled: the next start finds no port, and the operator reads why.
        EXPECT_EQ(settings.GetSettingValue(Settings::kSerialComPort), "");
        EXPECT_EQ(settings.GetSettingValue(RunEmulatorPort::kSettingKey), "");
        EXPECT_EQ(settings.GetSettingValue(Settings::kSerialComSpeed), "115200");
        EXPECT_TRUE(lastLog.startsWith("Portul " + port + " a fost al emulatorului"))
            << lastLog.toStdString();
        EXPECT_EQ(page, "TabConfigureConnection");
    }
}

// A port saved on the connection page is the operator's choice, save the
// run's own emulator kept there or found again by auto-detection: that one
// stays marked, so that no later start takes it for a printer.
TEST_F(FormsTest, APortSavedOnTheConnectionPageIsMarkedOnlyWhenItIsTheRunsEmulator) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    LibraryOnEmulatorLine line;
    const QString pty = line.path();
    // The same printer under a name of the operator's.
    const QString link = dir.filePath("printer");
    ASSERT_TRUE(QFile::link(pty, link));
    // Starts with the emulator's line configured and marked, and the environment naming it as this
    // run's emulator.
    writeFile(dir.filePath("settings.ini"),
              "[General]\r\nSerialComPort=" + pty.toUtf8() + "\r\nSerialComSpeed=115200\r\n" +
                  RunEmulatorPort::kSettingKey.toUtf8() + '=' + pty.toUtf8() + "\r\n");
    qputenv(RunEmulatorPort::kEnvironmentVariable, pty.toUtf8());
    TForm1 window(nullptr, {});
    ASSERT_TRUE(waitUntil([&] { return !window.StatusRefreshRunning(); }));
    const struct {
        QString typed;
        QString mark;
    } cases[] = {{pty, pty}, {link, ""}};
    for (const auto& c : cases) {
        window.findChild<QComboBox*>("ComboComPorts")->setEditText(c.typed);
        window.findChild<QPushButton*>("Button2")->click();
        ASSERT_TRUE(waitUntil([&] { return !window.StatusRefreshRunning(); }));
        Settings settings(dir.path());
        settings.LoadSettings();
        EXPECT_EQ(settings.GetSettingValue(Settings::kSerialComPort), c.typed);
        EXPECT_EQ(settings.GetSettingValue(RunEmulatorPort::kSettingKey), c.mark);
    }
}

TEST_F(FormsTest, MainWindowOffersANewerVersionEachTimeItIsShown) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    LocalHttpServer server;
    // The update query the window sends, which the local server answers with version 2.23.
    const QByteArray query = "/services/update/getversion.php?filename=Orvel_Kastra.exe";
    server.routes[query] = {200, "2.23\r\n"};
    // Later windows of this program keep asking the (then closed) local
    // server, never the real one.
    writeFile(dir.filePath("settings.ini"),
              "[General]\r\nUpdateServer=" + server.base().toString().toUtf8() + "\r\n");
    const QString version = QCoreApplication::applicationVersion();
    // Set so that the offer is shown as "2.22 → 2.23". The old value is restored at the end.
    QCoreApplication::setApplicationVersion("2.0.0.22");
    {
        TForm1 window(nullptr, {});
        auto* strip = window.findChild<QFrame*>("UpdateRectangle");
        auto* label = window.findChild<QLabel*>("LabelUpdate");
        auto* button = window.findChild<QPushButton*>("ButtonUpdate");
        auto* progress = window.findChild<QProgressBar*>("UpdateProgressBar");
        ASSERT_TRUE(strip && label && button && progress);
        EXPECT_EQ(button->text(), QStringLiteral("Instalează update"));
        // The update strip and the progress bar stay hidden until a check finds a newer version.
        EXPECT_TRUE(strip->isHidden());
        EXPECT_TRUE(progress->isHidden());

        window.show();
        EXPECT_TRUE(waitUntil([&] { return !strip->isHidden(); }));
        EXPECT_EQ(label->text(), QStringLiteral("Update disponibil 2.22 → 2.23"));
        EXPECT_FALSE(button->isHidden());
        // Hiding and showing the window again sends a second request, so each time the window is
        // shown asks once.
        window.hide();
        window.show();
        EXPECT_TRUE(waitUntil([&] { return server.requested.size() == 2; }));
        EXPECT_EQ(server.requested, QStringList({query, query}));
    }
    QCoreApplication::setApplicationVersion(version);
}

// The offscreen platform, like GNOME's default desktop, has no tray.
TEST_F(FormsTest, WithoutATrayTheClosedWindowIsMinimisedAndOffersTheTrayMenuItself) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    TForm1 window(nullptr, {});
    window.show();
    auto* trayMenuButton = window.findChild<QPushButton*>("TrayMenuButton");
    ASSERT_NE(trayMenuButton, nullptr);
    EXPECT_FALSE(trayMenuButton->isHidden());

    // Without a tray, closing minimises the window instead of hiding it.
    window.findChild<QPushButton*>("CloseApplicationButton")->click();
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(window.isMinimized());

    trayMenuButton->click();
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QMenu*>(widget); shown && shown->isVisible()) {
                menu = shown;
            }
        }
        return menu != nullptr;
    }));
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << action->text();
    }
    // The empty text is the separator between Restore and Exit.
    EXPECT_EQ(texts, QStringList({"Restore", "", "Exit"}));
    menu->actions().at(0)->trigger();
    menu->hide();
    EXPECT_FALSE(window.isMinimized());

    // "Exit" ends the application's event loop.
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    stuck.start(30000);
    // The trigger is queued, so it fires inside exec below, where Exit can end the loop with 0.
    QTimer::singleShot(0, menu->actions().at(2), &QAction::trigger);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(window.isVisible());
    // Exit also stops the status refresh timer.
    EXPECT_FALSE(window.findChild<QTimer*>("TimerRefreshStatus")->isActive());
}

// The host here speaks English; the widgets speak Romanian, with the
// application's own formats for dates and amounts.
TEST_F(FormsTest, DatePickersShowRomanianNamesAndAmountsKeepTheirDot) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    // The default locale is English, so Romanian month and day names can only come from the
    // widgets' own setup.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    TForm1 window(nullptr, {});
    TF_XML_Export xmlExport;
    for (QWidget* form : {static_cast<QWidget*>(&window), static_cast<QWidget*>(&xmlExport)}) {
        auto* edit = form->findChild<QDateEdit*>("DateEditReportStart");
        ASSERT_NE(edit, nullptr);
        edit->setDate(QDate(2026, 11, 16));
        // Dates are shown as day.month.year with dots.
        EXPECT_EQ(edit->text(), "16.11.2026");
        QCalendarWidget* calendar = edit->calendarWidget();
        ASSERT_NE(calendar, nullptr);
        const auto* month = calendar->findChild<QToolButton*>("qt_calendar_monthbutton");
        ASSERT_NE(month, nullptr);
        EXPECT_EQ(month->text(), "noiembrie");
        const auto* days = calendar->findChild<QTableView*>("qt_calendar_calendarview");
        ASSERT_NE(days, nullptr);
        // The heading row, from Monday as in Romania.
        EXPECT_EQ(days->model()->index(0, 0).data().toString(), "lun.");
        EXPECT_EQ(days->model()->index(0, 6).data().toString(), "dum.");
    }

    // Amounts keep a dot whatever the locale. 125000 units is 12.5 at its shortest form, and
    // formatWithThousands always keeps two decimals.
    EXPECT_EQ(FixedPoint::formatShortest(125000), "12.5");
    EXPECT_EQ(CashAmountInput::formatWithThousands(12345000), "1,234.50");
    qint64 value = 0;
    EXPECT_TRUE(CashAmountInput::parse("12.5", value));
    EXPECT_EQ(value, 125000);
    TF_Numeric_input_form cash;
    // The cash read returns 1505000 units, which is 150.50 lei.
    cash.SetDevice({[](qint64& amount, QString&) { return amount = 1505000, true; },
                    [](qint64, QString&) { return true; }});
    cash.SetOperationKind(TCashOperation::coDeposit);
    cash.show();
    ASSERT_TRUE(waitUntil([&] { return !cash.CashReadRunning(); }));
    EXPECT_EQ(cash.findChild<QLabel*>("LabelCashInFiscalDevice")->text(),
              QStringLiteral("Suma numerar disponibilă în casă: 150.50lei"));
    // done(-1) closes the dialog without accepting it.
    cash.done(-1);
}

TEST_F(FormsTest, CashDialogReadsTheCashAndSendsTheSignedAmount) {
    TF_Numeric_input_form form;
    qint64 sent = 0;
    int reads = 0;
    // The read counts its calls, and the send keeps the amount it was given.
    form.SetDevice({[&](qint64& cash, QString&) { return ++reads, cash = 1505000, true; },
                    [&](qint64 amount, QString&) { return sent = amount, true; }});
    form.SetOperationKind(TCashOperation::coWithdraw);
    form.show();
    auto* label = form.findChild<QLabel*>("LabelCashInFiscalDevice");
    ASSERT_TRUE(waitUntil([&] { return !form.CashReadRunning(); }));
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(label->text(), QStringLiteral("Suma numerar disponibilă în casă: 150.50lei"));
    auto* action = form.findChild<QPushButton*>("Button10");
    EXPECT_EQ(action->text(), "Retragere");
    // The action stays disabled until a valid amount is typed.
    EXPECT_FALSE(action->isEnabled());
    for (const char* key : {"2", "5"}) {
        form.AppendKey(key);
    }
    EXPECT_TRUE(action->isEnabled());
    action->click();
    ASSERT_TRUE(waitUntil([&] { return !form.isVisible(); }));
    // Keys 2 and 5 give 25, which is 250000 units, sent negative for a withdrawal. The dialog then
    // closes accepted.
    EXPECT_EQ(sent, -250000);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(FormsTest, KeypadTypesIntoTheFocusedField) {
    fake_library::Installed library;
    fake_library::state() = {};
    TF_XML_Export dialog;
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    auto* month = dialog.findChild<QLineEdit*>("MonthEdit");
    ASSERT_NE(month, nullptr);
    month->setFocus();
    month->clear();
    // Focus changes arrive through the event loop, so the test waits until the month field holds
    // it.
    ASSERT_TRUE(waitUntil([&] { return QApplication::focusWidget() == month; }, 2000));
    TKeypadInput::KeyClicked("7");
    TKeypadInput::KeyClicked("1");
    // "←" removes the last character, so "71" becomes "7".
    TKeypadInput::KeyClicked("←");
    EXPECT_EQ(month->text(), "7");
    auto* key = dialog.findChild<QPushButton*>("Key9");
    ASSERT_NE(key, nullptr);
    key->click();
    EXPECT_EQ(month->text(), "79");
    // Keypad buttons take no focus, so clicking Key9 types into the field that keeps focus.
    EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
    dialog.close();
    // Closing leaves the library's processing events without a receiver.
    EXPECT_EQ(fake_library::state().calls, std::vector<std::string>{"IRP1(null)"});
}

// Runs `action` and closes the message box it opens; returns the box's text
// (empty when none opened).
QString messageBoxTextOf(const std::function<void()>& action) {
    // Polls every 20 ms. While action runs a modal box's own event loop, the timer still fires,
    // takes the box's text and closes it with Ok.
    QString text;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            text = box->text();
            box->done(QMessageBox::Ok);
        }
    });
    poll.start();
    action();
    return text;
}

TEST_F(FormsTest, AnExportOfAMonthWithoutZReportsSaysSoAndFetchesNothing) {
    fake_library::Installed library;
    // Neither end of the month has a Z report.
    fake_library::state().zFromDate = -4;  // both ends: no Z report
    TF_XML_Export dialog;
    dialog.show();
    auto* start = dialog.findChild<QPushButton*>("StartButton");
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(messageBoxTextOf([&] { start->click(); }), AnafExportRange::kNoZReportInPeriod);
    // Only the two lookups reach the library, so no Z report is fetched. The Start button stays
    // enabled and the page does not change.
    EXPECT_EQ(fake_library::state().calls, (std::vector<std::string>{"IFD21", "IFD68"}));
    EXPECT_TRUE(start->isEnabled());
    EXPECT_EQ(dialog.findChild<QStackedWidget*>("TabControl1")->currentWidget()->objectName(),
              "TabStartExport");
    dialog.close();
}

// Every character drawn with a real glyph of `font` or of a font Qt falls
// back to: a character no installed font has gets glyph 0, an empty box.
bool hasEveryGlyph(const QString& text, const QFont& font) {
    // Lays out each line so Qt resolves fallback fonts. Any glyph index 0 means a character no
    // installed font could draw.
    for (const QString& line : text.split(QRegularExpression("[\r\n]"), Qt::SkipEmptyParts)) {
        QTextLayout layout(line, font);
        layout.beginLayout();
        while (layout.createLine().isValid()) {
        }
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (const quint32 glyph : run.glyphIndexes()) {
                if (glyph == 0) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Collects the object name and text of every label and button whose text has a missing glyph, so a
// failure lists them all.
QStringList textsWithoutGlyphs(const QWidget& root) {
    QStringList missing;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!hasEveryGlyph(label->text(), label->font())) {
            missing << label->objectName() + ": " + label->text();
        }
    }
    for (const QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        if (!hasEveryGlyph(button->text(), button->font())) {
            missing << button->objectName() + ": " + button->text();
        }
    }
    return missing;
}

TEST_F(FormsTest, WindowTextsHaveTheirGlyphsAndTheHelpPagesTheirPictures) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    TForm1 window(nullptr, {});
    TF_XML_Export xmlExport;
    TF_Numeric_input_form cash;
    TF_Auto_Detect detect;
    TF_Tutorial_REG_OPER tutorial(Settings::instance());
    for (const QWidget* form :
         std::initializer_list<const QWidget*>{&window, &xmlExport, &cash, &detect, &tutorial}) {
        const QStringList missing = textsWithoutGlyphs(*form);
        EXPECT_TRUE(missing.isEmpty()) << missing.join('\n').toStdString();
    }
    // The hint relies on the ► and ◄ symbols, which the glyph check above covers.
    EXPECT_TRUE(window.findChild<QLabel*>("LabelBonHint")->text().contains("►  0000XXXXX ◄"));
    EXPECT_EQ(window.findChild<QCheckBox*>("CheckStartWithWindows")->text(),
              "Start driver in mod rezident odata cu sistemul");
    for (const char* name :
         {"ImageErrRegOpZero", "ImageErrRegOpLastReceipt", "ImageErrPaper", "ImageErrCable"}) {
        auto* picture = window.findChild<QLabel*>(name);
        ASSERT_NE(picture, nullptr) << name;
        // A null pixmap would mean the help picture was not loaded.
        EXPECT_FALSE(picture->pixmap().isNull()) << name;
    }
}

TEST_F(FormsTest, LogColumnsHoldTheirWidestTextInTheFontInUse) {
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
    TForm1 window(nullptr, {});
    for (TLogLevel level : {llOK, llWarning, llError}) {
        window.AddLogLine(QStringLiteral("linia"), level);
    }
    auto* log = window.findChild<QListWidget*>("ListBoxMainLog");
    ASSERT_EQ(log->count(), 3);
    // True when the column is at least as wide as each text in the label's font.
    const auto holdsAll = [](const QLabel* column, const QStringList& texts) {
        for (const QString& text : texts) {
            if (column->width() < column->fontMetrics().horizontalAdvance(text)) {
                return false;
            }
        }
        return true;
    };
    for (int i = 0; i < log->count(); ++i) {
        QWidget* row = log->itemWidget(log->item(i));
        auto* stamp = row->findChild<QLabel*>("LogStamp");
        auto* level = row->findChild<QLabel*>("LogLevel");
        ASSERT_TRUE(stamp && level);
        EXPECT_TRUE(holdsAll(stamp, {stamp->text()}));
        // Every level word, so that all rows keep one column.
        EXPECT_TRUE(holdsAll(level, LogLineFormat::LevelTexts()));
        EXPECT_GT(level->x(), stamp->geometry().right());
        EXPECT_GT(row->layout()->contentsMargins().left(), level->geometry().right());
    }
    // The error level word keeps its trailing space.
    EXPECT_EQ(log->itemWidget(log->item(2))->findChild<QLabel*>("LogLevel")->text(), "Eroare ");
}

TEST_F(FormsTest, DetectionShowsTheLibrarysWholeText) {
    // A text wider than its column, used to check that the status cell shows it whole.
    const QString error = QStringLiteral(
        "Eroare la deschiderea portului serial: dispozitivul nu raspunde la comanda de stare, "
        "verificati cablul si viteza de comunicare");
    TF_Auto_Detect dialog;
    dialog.SetCandidates([] { return QStringList{"/dev/ttyS0"}; },
                         [&](const QString&, const QString&, QString& e) {
                             e = error;
                             return false;
                         });
    dialog.resize(420, 300);
    dialog.show();
    ASSERT_TRUE(waitUntil([&] { return !dialog.DetectionRunning(); }));
    auto* grid = dialog.findChild<QTableWidget*>("GridDetect");
    ASSERT_EQ(grid->rowCount(), 1);
    QTableWidgetItem* status = grid->item(0, 2);
    EXPECT_EQ(status->text(), error);
    EXPECT_EQ(status->toolTip(), error);
    // Wider than its column: the row grows to the wrapped text.
    const QFontMetrics metrics(grid->font());
    ASSERT_GT(metrics.horizontalAdvance(error), grid->columnWidth(2));
    // The wrapped text must take at least two lines of height.
    EXPECT_GE(grid->rowHeight(0), 2 * metrics.lineSpacing());
    dialog.done(-1);
}

TEST_F(FormsTest, ADisabledHighlightedButtonLooksDisabled) {
    // The look comes from the application's style book.
    const QString previousSheet = qApp->styleSheet();
    // The previous style sheet is saved first and restored at the end, so later tests keep their
    // look.
    TS::ApplyStyleBook(*qApp);
    {
        TF_Numeric_input_form form;
        form.SetDevice({[](qint64& cash, QString&) { return cash = 0, true; },
                        [](qint64, QString&) { return true; }});
        form.SetOperationKind(TCashOperation::coDeposit);
        form.show();
        ASSERT_TRUE(waitUntil([&] { return !form.CashReadRunning(); }));
        auto* action = form.findChild<QPushButton*>("Button10");
        ASSERT_EQ(action->text(), "Depunere");
        const auto fill = [action] {
            // Samples one pixel 8 pixels in from the left edge at mid-height, which lies on the
            // button's fill.
            return action->grab().toImage().pixelColor(8, action->height() / 2).rgb();
        };
        ASSERT_FALSE(action->isEnabled());
        // Disabled, the button shows the disabled fill. Once "5" makes the amount valid, it shows
        // the accent colour.
        EXPECT_EQ(fill(), DesignConstants::ColorDisabledFill);
        form.AppendKey("5");
        ASSERT_TRUE(action->isEnabled());
        EXPECT_EQ(fill(), DesignConstants::ColorAccent);
        form.done(-1);
    }
    qApp->setStyleSheet(previousSheet);
}

// ---- Session autostart ----------------------------------------------------------

TEST(AutostartEntryTest, RegistersQuotedExecutableAndRemovesIt) {
    QTemporaryDir dir;
    const AutostartEntry entry(dir.filePath("autostart"));
    EXPECT_FALSE(entry.IsAutostartRegistered());
    // A path with a space, a dollar sign, a quote, a backslash and a percent sign tests every kind
    // of escaping.
    entry.SetRegistered(true, "/opt/My Apps/Orvel$1\"x\\y%");
    ASSERT_TRUE(entry.IsAutostartRegistered());
    QFile file(entry.filePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains(
        "Exec=\"/opt/My Apps/Orvel\\\\$1\\\\\"x\\\\\\\\y%%\" AUTO_START_REZIDENT\n"));
    // Unregistering removes the entry, so it is no longer reported as registered.
    entry.SetRegistered(false, {});
    EXPECT_FALSE(entry.IsAutostartRegistered());
}

}  // namespace
