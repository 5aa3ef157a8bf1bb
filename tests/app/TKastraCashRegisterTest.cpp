/*
 * Exercises the Kastra cash-register wrapper against a fake library installed per test. The fake's
 * shared state() lets a test force exports to fail, supply their messages and data, and inspect
 * the exports called and the numbers and wide strings passed. Amounts cross the wrapper as
 * fixed-point integers with four decimals, so the tests check both the FixedPoint conversions and
 * the scaling at the library boundary. The other tests cover how error texts are chosen,
 * byte-exact report data, the call order of connection setup, status flags and the registry of
 * errors a user can fix.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <system_error>

#include "FakeKastraLibrary.h"
#include "app/core/FixedPoint.h"
#include "app/core/TKastraCashRegister.h"

namespace {

using fake_library::state;

// Fixed values carry four decimals, so 12.5 becomes 125000. formatWhole rounds halves away from
// zero (12.5 gives 13, -12.5 gives -13, -3.25 gives -3). formatShortest drops trailing zeros, so
// 1200000 prints as 120.
TEST(FixedPointTest, ConversionsAndFormats) {
    struct Case {
        double value;
        qint64 fixed;
        const char* whole;
        const char* shortest;
    };
    // The last case shows that only four decimals survive: 1234.56785 converts to 12345678 and
    // prints as 1234.5678.
    const Case cases[] = {
        {120.0, 1200000, "120", "120"},
        {0.0, 0, "0", "0"},
        {-3.25, -32500, "-3", "-3.25"},
        {12.5, 125000, "13", "12.5"},
        {-12.5, -125000, "-13", "-12.5"},
        {0.0001, 1, "0", "0.0001"},
        {1234.56785, 12345678, "1235", "1234.5678"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedPoint::fromDouble(c.value), c.fixed) << c.value;
        EXPECT_EQ(FixedPoint::formatWhole(c.fixed), c.whole) << c.value;
        EXPECT_EQ(FixedPoint::formatShortest(c.fixed), c.shortest) << c.value;
    }
    EXPECT_DOUBLE_EQ(FixedPoint::toDouble(-125000), -12.5);
}

// A failed receipt read zeroes both receipt counters. A failed Z read keeps the receipts already
// scaled (120 becomes 1200000) and reports the library's own message. Neither failure touches the
// Z output.
TEST(TKastraCashRegisterTest, CountersFallBackToTheirOwnTexts) {
    fake_library::Installed fake;
    // Preset to non-zero values so the test can see which outputs each failure overwrites.
    qint64 a = 9, b = 9, z = 77;
    QString error = "old";

    state().fail["IFD81"] = true;
    EXPECT_FALSE(TKastraCashRegister::GetLastReceiptAndZNumber(a, b, z, error));
    EXPECT_EQ(error, "ReadLastAndTotalReceiptNum failed.");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(z, 77);

    state().fail["IFD81"] = false;
    state().receipts = {120, 340};
    state().fail["IFD84"] = true;
    state().failMessage["IFD84"] = "Eroare citire Z";
    EXPECT_FALSE(TKastraCashRegister::GetLastReceiptAndZNumber(a, b, z, error));
    EXPECT_EQ(error, "Eroare citire Z");
    EXPECT_EQ(a, 1200000);
    EXPECT_EQ(b, 3400000);
    EXPECT_EQ(z, 77);

    state().fail["IFD84"] = false;
    state().lastZ.LastZReportNum = 15;
    // Full success clears the stale error text and scales Z number 15 to 150000.
    EXPECT_TRUE(TKastraCashRegister::GetLastReceiptAndZNumber(a, b, z, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(z, 150000);
}

// Each case fails one export twice. The first time there is no message, so the wrapper's fixed
// fallback for that call is used. The second time the library's message is passed on, decoded as
// UTF-8.
TEST(TKastraCashRegisterTest, FailuresWithoutMessageUseTheFallbackTexts) {
    fake_library::Installed fake;
    struct Case {
        const char* exportName;
        std::function<bool(QString&)> call;
        const char* expected;
    };
    qint64 cash = 0;
    int z = 0;
    QString text;
    const Case cases[] = {
        {"IFD85", [](QString& e) { return TKastraCashRegister::IsDeviceReadyFast(e); },
         "Device not ready (no error details provided)."},
        {"IFD1",
         [&](QString& e) { return TKastraCashRegister::GetAvailableCashInRegister(cash, e); },
         "ReadDailyAvailableAmounts failed (no error provided)."},
        {"IFD82", [](QString& e) { return TKastraCashRegister::ReadOperatorPassword(e); },
         "ReadOperatorNamePassword failed (no error provided)."},
        {"IFD86",
         [&](QString& e) {
             return TKastraCashRegister::ReportVATByZNum(1, 2, true, true, text, e);
         },
         "Unknown error while reading FM report."},
        {"IFD21",
         [&](QString& e) {
             return TKastraCashRegister::GetFirstZFromDate(QDate(2024, 3, 5), z, e);
         },
         "ReadFirstZReportNumFromDate failed."},
        {"IFD11",
         [](QString& e) { return TKastraCashRegister::GetXMLForZNumber("/nonexistent/x", 4, e); },
         "Anaf_Z_Unic failed (no error message)."},
    };
    for (const Case& c : cases) {
        state().fail[c.exportName] = true;
        QString error;
        EXPECT_FALSE(c.call(error)) << c.exportName;
        EXPECT_EQ(error, c.expected) << c.exportName;
        state().failMessage[c.exportName] = "Mesaj \xC4\x83";  // UTF-8 from the library
        EXPECT_FALSE(c.call(error)) << c.exportName;
        EXPECT_EQ(error, QString::fromUtf8("Mesaj ă")) << c.exportName;
    }
}

TEST(TKastraCashRegisterTest, AmountsAndDatesCrossTheBoundaryConverted) {
    fake_library::Installed fake;
    QString error;
    // An empty password leaves none cached, so the cash movement below must read it from the
    // device first.
    ASSERT_TRUE(TKastraCashRegister::SetOperatorPassword("", error));

    state().amounts.AmountPayment0 = 1234.5678;
    qint64 cash = 0;
    ASSERT_TRUE(TKastraCashRegister::GetAvailableCashInRegister(cash, error));
    EXPECT_EQ(cash, 12345678);

    // No password cached: it is read first, and a failed read sends nothing.
    state().fail["IFD82"] = true;
    state().failMessage["IFD82"] = "nu";
    EXPECT_FALSE(TKastraCashRegister::AddRemoveCashFromCashRegister(-125000, error));
    EXPECT_EQ(error, "nu");
    // A zero count of IFD16 proves the failed password read stopped the cash movement.
    EXPECT_EQ(std::count(state().calls.begin(), state().calls.end(), "IFD16"), 0);

    state().fail["IFD82"] = false;
    state().numbers.clear();
    ASSERT_TRUE(TKastraCashRegister::AddRemoveCashFromCashRegister(-125000, error))
        << error.toStdString();
    // The password read from the device is sent as a wide string and kept in the cache.
    EXPECT_EQ(state().lastWide, L"0000");
    EXPECT_EQ(TKastraCashRegister::CachedOperatorPassword(), "0000");
    ASSERT_EQ(state().numbers.size(), 4u);  // IFD82's operator, then IFD16's
    EXPECT_EQ(state().numbers[1], 1.0);
    EXPECT_EQ(state().numbers[2], -12.5);
    EXPECT_EQ(state().numbers[3], 0.0);  // no text

    int first = 0;
    // A negative result from the library still succeeds with first Z 0. The date goes out as day,
    // month and two-digit year: 5 March 2024 becomes 050324.
    state().zFromDate = -1;
    EXPECT_TRUE(TKastraCashRegister::GetFirstZFromDate(QDate(2024, 3, 5), first, error));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(state().lastWide, L"050324");

    int count = -1;
    state().zFromDate = 12;  // last = 15
    EXPECT_TRUE(TKastraCashRegister::GetNumberOfZReportsDT(QDate(2024, 3, 1), QDate(2024, 3, 9),
                                                           count, error));
    // The count is last minus first plus one: 15 - 12 + 1 = 4.
    EXPECT_EQ(count, 4);
    state().zFromDate = 15;  // last = 18 → 4; first beyond last gives 0
    // Reversed dates are rejected and the count output is reset to 0.
    EXPECT_FALSE(TKastraCashRegister::GetNumberOfZReportsDT(QDate(2024, 3, 9), QDate(2024, 3, 1),
                                                            count, error));
    EXPECT_EQ(error, "StartDate must be on or before EndDate.");
    EXPECT_EQ(count, 0);

    // A destination that cannot be created: the system's reason, and no export.
    QTemporaryDir dir;
    // Creating a folder beneath a regular file fails with not_a_directory. The wrapper appends
    // that system message, and IRP6 is never called.
    const QString blocker = QDir(dir.path()).filePath("file");
    QFile(blocker).open(QIODevice::WriteOnly);
    EXPECT_FALSE(TKastraCashRegister::ExportAnafByDate(blocker + "/xml", QDate(2024, 3, 1),
                                                       QDate(2024, 3, 9), count, error));
    EXPECT_EQ(error, QStringLiteral("Cannot create destination folder: ") +
                         QString::fromStdString(
                             std::make_error_code(std::errc::not_a_directory).message()));
    EXPECT_EQ(std::count(state().calls.begin(), state().calls.end(), "IRP6"), 0);
}

// Embedded NUL bytes are kept: five bytes decode to four characters, one of them the NUL.
TEST(TKastraCashRegisterTest, ReportsKeepEveryByteAndJournalBytesAreBuilt) {
    fake_library::Installed fake;
    QString text, error;
    state().data = {'A', 0, 'B', 0xC4, 0x83};
    ASSERT_TRUE(TKastraCashRegister::ReportVATByZNum(3, 5, true, false, text, error));
    EXPECT_EQ(text, QString::fromUtf8("A\0Bă", 5));
    EXPECT_EQ(error, "");

    // When printing is requested the text output stays empty and the error holds the library's
    // message. The fake records every numeric argument in order.
    ASSERT_TRUE(TKastraCashRegister::ReportEJByZNum(3, 5, true, true, false, true, text, error));
    EXPECT_EQ(error, "Succes");  // printed: the library's message
    EXPECT_EQ(text, "");
    const std::vector<double> expected = {3, 5, OptionStorageReport_Print, 0x41, 0x42, 3, 5};
    EXPECT_EQ(state().numbers, expected);

    // A null data buffer yields an error that names the requested Z interval.
    state().nullData = true;
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("z.xml");
    EXPECT_FALSE(TKastraCashRegister::GetXMLCentralizatorForZNumbers(path, 2, 4, error));
    EXPECT_EQ(error,
              "Casa de marcat nu a putut returna reportul XML centralizat interval Z ( 2 - 4 )");
    state().nullData = false;
    // The XML file is written byte for byte, with the NUL and the UTF-8 pair unchanged.
    ASSERT_TRUE(TKastraCashRegister::GetXMLForZNumber(path, 7, error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("A\0B\xC4\x83", 5));
}

// Setup runs eight exports in a fixed order, and the speed text arrives last as the number 115200.
TEST(TKastraCashRegisterTest, SetConnectionOrderAndSpeedConversion) {
    fake_library::Installed fake;
    QString error;
    EXPECT_TRUE(TKastraCashRegister::SetConnection("/dev/pts/7", "115200", error));
    const std::vector<std::string> order = {"IRC50", "IRC61", "IRC57", "IRC58",
                                            "IRC62", "IFD80", "IRC53", "IRC54"};
    EXPECT_EQ(state().calls, order);
    const std::vector<double> values = {1, 1000, 10000, 20000, 2, 115200};
    EXPECT_EQ(state().numbers, values);
    EXPECT_EQ(state().port, "/dev/pts/7");

    state().calls.clear();
    // An empty speed throws std::invalid_argument after IRC53, so no call after it in the sequence
    // runs.
    EXPECT_THROW(TKastraCashRegister::SetConnection("/dev/pts/7", "", error),
                 std::invalid_argument);
    EXPECT_EQ(state().calls.back(), "IRC53");
}

TEST(TKastraCashRegisterTest, StatusListsAndUserFixableErrors) {
    fake_library::Installed fake;
    TStatusLists lists;
    QString error;
    // Filling the status with the character '0' shows that '0' counts as clear; below, both 1 and
    // '1' count as set.
    std::memset(&state().status, '0', sizeof(StatusRes));
    ASSERT_TRUE(TKastraCashRegister::ReadStatusLists(lists, error));
    EXPECT_TRUE(lists.Critical.isEmpty() && lists.NonCritical.isEmpty() && lists.Info.isEmpty());
    // The busy-ping limit is lowered around the read and restored.
    EXPECT_EQ(state().numbers, (std::vector<double>{20, 7}));

    state().status.PrinterNotReadyNoPaper = 1;
    state().status.PrinterNotReadyOverheated = '1';
    state().status.NearPaperEnd = 1;
    state().status.NonPrintedCopy = 1;  // not shown
    state().status.MissingExternalDisplay = 1;
    ASSERT_TRUE(TKastraCashRegister::ReadStatusLists(lists, error));
    EXPECT_EQ(lists.Critical, QStringList({"Imprimanta nu este gata sau este supraincalzita",
                                           "Imprimanta nu este gata sau lipseste hartia"}));
    EXPECT_EQ(lists.NonCritical, QStringList({"Hartia este aproape terminata"}));
    EXPECT_EQ(lists.Info, QStringList({"Afisajul clientului lipseste"}));

    CashRegisterErrorRegistry::Pattern pattern;
    // A match returns true and points pattern at the matching entry. Empty text returns false and
    // nulls the pattern.
    EXPECT_TRUE(TKastraCashRegister::UserFixableError("OUT OF PAPER", pattern));
    EXPECT_EQ(pattern->ErrorTitle, QString::fromUtf8("Lipsă hârtie"));
    EXPECT_TRUE(TKastraCashRegister::UserFixableError("casa nu e in reg oper", pattern));
    EXPECT_EQ(pattern->ErrorTitle, "Eroare de comunicare, casa este in REG OPER?");
    EXPECT_FALSE(TKastraCashRegister::UserFixableError("", pattern));
    EXPECT_EQ(pattern, nullptr);

    CashRegisterErrorRegistry registry;
    for (TCashRegisterError& e : CashRegisterErrorRegistry::defaultPatterns()) {
        EXPECT_TRUE(registry.Register(e));
    }
    // The refused entry is not stored either, since find cannot locate it.
    EXPECT_FALSE(registry.Register({{"x"}, "raport z necesar", ""}));
    EXPECT_EQ(registry.find("x"), nullptr);
}

}  // namespace
