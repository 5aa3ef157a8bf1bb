/*
 * Wraps the KastraLibrary singleton behind static methods of TKastraCashRegister. Each method
 * calls one or two library functions and turns the library's success flag, C-string message and
 * data buffer into a bool plus a QString error or text. SetConnection sets the library's
 * parameters and serial port, and RefreshBasicInfo reads version, serial number, fiscal code,
 * operator password and a header line into a process-wide CachedFacts. The reports share one
 * shape: a flag picks printing on the device or reading the text back, and anonymous-namespace
 * helpers handle the result. Dates go to the library as ddMMyy wide strings, and XML answers are
 * written to disk through QSaveFile.
 */
#include "app/core/TKastraCashRegister.h"

#include <QFile>
#include <QMutex>
#include <QSaveFile>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "app/core/FixedPoint.h"
#include "app/core/KastraLibrary.h"
#include "app/core/TextTrim.h"

namespace {

// Unit state: the device facts the main window shows and the password last
// handed to the library.
struct CachedFacts {
    // RefreshBasicInfo writes this and the two fields below only after every required read in it
    // has succeeded.
    QString deviceVersion;
    QString fiscalCode;
    QString headerLine;
    // Written only by SetOperatorPassword after the library accepted the password;
    // AddRemoveCashFromCashRegister reads it from the device while this is empty.
    QString operatorPassword;
    // The serial number goes into every answer file, from the scan thread.
    QMutex serialLock;
    // Reached only through GetSerialNumber and SetSerialNumber, both of which hold serialLock.
    QString serialNumber;
};

CachedFacts& cached() {
    // A function-local static is built on first use, with initialisation made thread-safe by C++,
    // and every method in this file shares this one instance.
    static CachedFacts facts;
    return facts;
}

KastraLibrary& library() {
    // Every library call in this file goes through this one instance, so settings made by
    // SetConnection carry over to later calls.
    return KastraLibrary::instance();
}

// A wide text for the library; lives until the end of the full expression.
std::wstring wide(const QString& text) {
    return text.toStdWString();
}

QString messageOr(const char* msg, const char* fallback) {
    // A null message means the library gave no text, so the caller's fixed fall-back is reported
    // instead of an empty string.
    return msg ? TKastraCashRegister::TextFromLibrary(msg) : QString::fromLatin1(fallback);
}

// Shared by every report and payment print in this file.
const char* const kReportFallback = "Unknown error while reading FM report.";

// The common end of the report reads and prints: the text of a successful
// read-back, the library's message (or the fall-back) otherwise.
bool reportResult(bool ok, bool printed, const unsigned char* data, unsigned int size,
                  const char* msg, QString& TextOut, QString& ErrorMessage) {
    // Only a successful read-back has a buffer to decode; data and size come straight from the
    // library call, and ok is returned unchanged.
    if (ok && !printed) {
        TextOut = TKastraCashRegister::TextFromLibrary(data, size);
    } else {
        ErrorMessage = messageOr(msg, kReportFallback);
    }
    return ok;
}

// The journal reads: "j1" prints on the device, "j0" reads back.
template <class Call>
bool journalRead(Call call, bool ShouldPrint, QString& TextOut, QString& ErrorMessage) {
    // Cleared up front, so a print or a failed call leaves TextOut empty.
    TextOut.clear();
    const char* msg = nullptr;
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    // The caller's lambda supplies the rest: the two selection bytes and the Z, date or receipt
    // range.
    const bool ok = call(ShouldPrint ? OptionStorageReport_Print : OptionStorageReport_ReadBack,
                         &data, &size, &msg);
    return reportResult(ok, ShouldPrint, data, size, msg, TextOut, ErrorMessage);
}

// The whole-day Z look-ups share their shape: clear, call, negative → 0,
// the message decoded as UTF-8.
template <class Call>
bool zFromDate(Call call, const QDate& date, int& z, QString& ErrorMessage, const char* fallback) {
    ErrorMessage.clear();
    // Both outputs are reset first, so a failed call leaves z at 0.
    z = 0;
    const std::wstring day = wide(TKastraCashRegister::DateToDdmmyy(date));
    const char* msg = nullptr;
    int number = 0;
    if (!call(day.c_str(), &number, &msg)) {
        ErrorMessage = msg ? QString::fromUtf8(msg) : QString::fromLatin1(fallback);
        return false;
    }
    // A negative answer becomes 0 while the call still counts as a success: -1 gives 0, and 7
    // stays 7.
    z = number < 0 ? 0 : number;
    return true;
}

bool saveAnafFile(bool ok, const unsigned char* data, unsigned int size, const char* msg,
                  const QString& SavePath, const QString& emptyText, const char* fallback,
                  QString& ErrorMessage) {
    // A failed call is reported with the library's message before the buffer is looked at, and
    // nothing is written.
    if (!ok) {
        ErrorMessage = messageOr(msg, fallback);
        return false;
    }
    // A successful call with no data still fails, with the caller's text naming the Z number or
    // range.
    if (!data || size == 0) {
        ErrorMessage = emptyText;
        return false;
    }
    // Copied at once: the buffer belongs to the library until its next call.
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // QSaveFile writes to a temporary file and replaces SavePath only on commit(), so a failed
    // write leaves any earlier file at SavePath as it was.
    QSaveFile file(SavePath);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        ErrorMessage = QStringLiteral("Failed to save XML file: ") + file.errorString();
        return false;
    }
    return true;
}

// Runs `body` with the busy-ping limit lowered to 20, restoring it after.
template <class Body>
bool withShortBusyWait(Body body) {
    // The value read through IRC13 is written back through IRC61 on both the normal and the
    // exception path, so a throwing body still leaves the setting restored before the exception
    // moves on.
    const int saved = library().IRC13();
    library().IRC61(20);
    try {
        const bool ok = body();
        library().IRC61(saved);
        return ok;
    } catch (...) {
        library().IRC61(saved);
        throw;
    }
}

}  // namespace

// ---- Conversions ---------------------------------------------------------

QString TKastraCashRegister::DateToDdmmyy(const QDate& date) {
    // Day, month and two-digit year, each zero-padded to two digits; an invalid QDate gives an
    // empty string.
    return date.toString(QStringLiteral("ddMMyy"));
}

QString TKastraCashRegister::TextFromLibrary(const char* text) {
    // A null pointer gives an empty QString.
    return text ? QString::fromUtf8(text) : QString();
}

QString TKastraCashRegister::TextFromLibrary(const unsigned char* data, unsigned int size) {
    // Exactly size bytes are decoded, so the buffer need not end in a zero byte; a null buffer or
    // zero size gives an empty string.
    if (!data || size == 0) {
        return {};
    }
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

unsigned char TKastraCashRegister::JournalReceiptSelection(bool fiscal, bool nonFiscal) {
    // Bits are OR'ed onto 0x40: fiscal only gives 0x41, non-fiscal only 0x42, both 0x43, neither
    // 0x40.
    return static_cast<unsigned char>(0x40 | (fiscal ? 0x01 : 0) | (nonFiscal ? 0x02 : 0));
}

unsigned char TKastraCashRegister::JournalReportSelection(bool includeZReports,
                                                          bool byReceiptNumber) {
    // Without Z reports the result is 0x40 whatever byReceiptNumber says; with them it is 0x42 for
    // Z-number and date ranges and 0x4B for receipt-number ranges.
    if (!includeZReports) {
        return 0x40;
    }
    return static_cast<unsigned char>(0x40 + (byReceiptNumber ? 0x0B : 0x02));
}

// ---- Connection and identity ---------------------------------------------

bool TKastraCashRegister::SetConnection(const QString& ComPort, const QString& ComSpeed,
                                        QString& ErrorMessage) {
    KastraLibrary& lib = library();
    // These values are set again on every call, so calling SetConnection again resets anything
    // changed since.
    lib.IRC50(1);
    lib.IRC61(1000);
    lib.IRC57(10000);
    lib.IRC58(20000);
    lib.IRC62(2);
    const char* ignored = nullptr;
    // The text IFD80 hands back is not used.
    lib.IFD80(&ignored);
    // encodeName gives the port name in the local 8-bit file-name encoding, as the char string the
    // library takes.
    const QByteArray port = QFile::encodeName(ComPort);
    if (!lib.IRC53(port.constData())) {
        ErrorMessage = QStringLiteral("set_SERIAL_PORT Error");
    }
    bool ok = false;
    // Base 10 only: "9600" gives 9600, while "abc" throws std::invalid_argument instead of
    // returning false, so callers must be ready to catch it.
    const int speed = ComSpeed.toInt(&ok, 10);
    if (!ok) {
        throw std::invalid_argument(
            QStringLiteral("'%1' is not a valid integer value").arg(ComSpeed).toStdString());
    }
    lib.IRC54(speed);
    return true;
}

bool TKastraCashRegister::TestConnectionFast(QString& ErrorMessage) {
    ErrorMessage.clear();
    const char* serial = nullptr;
    const char* msg = nullptr;
    // The same call RefreshBasicInfo uses for the serial number; here only its success matters,
    // and the serial text is discarded.
    if (!library().IFD25(&serial, &msg)) {
        ErrorMessage = TextFromLibrary(msg);
        return false;
    }
    return true;
}

bool TKastraCashRegister::TestConnectionFastFull(const QString& ComPort, const QString& ComSpeed,
                                                 QString& ErrorMessage) {
    // Short-circuit: the device is probed only once SetConnection has returned true.
    return SetConnection(ComPort, ComSpeed, ErrorMessage) && TestConnectionFast(ErrorMessage);
}

bool TKastraCashRegister::RefreshBasicInfo(QString& ErrorMessage) {
    ErrorMessage.clear();
    QString version, serial, fiscalCode, header;
    const char* msg = nullptr;
    // All reads run under the shortened busy wait; the lambda stops at the first failure, leaving
    // msg pointing at that call's message.
    const bool ok = withShortBusyWait([&] {
        KastraLibrary& lib = library();
        const char* text = nullptr;
        if (!lib.IFD72(&text, &msg)) {
            return false;
        }
        version = TextFromLibrary(text);
        text = nullptr;
        if (!lib.IFD25(&text, &msg)) {
            return false;
        }
        serial = TextFromLibrary(text);
        VATNumRes vat{};
        if (!lib.IFD40(&vat, &msg)) {
            return false;
        }
        fiscalCode = TextFromLibrary(vat.FiscalCode);
        // Cleared because ReadOperatorPassword writes its own ErrorMessage, and a message left
        // over from the successful reads above must not replace it.
        msg = nullptr;
        if (!ReadOperatorPassword(ErrorMessage)) {
            return false;
        }
        HeaderRes headerRes{};
        const char* headerMsg = nullptr;
        // The header line is optional: a failure here uses its own message pointer and leaves
        // header empty without failing the refresh.
        if (lib.IFD39(static_cast<OptionHeaderLine>(0x31), &headerRes, &headerMsg)) {
            header = TextTrim::BlanksAndControls(TextFromLibrary(headerRes.HeaderText));
        }
        return true;
    });
    if (!ok) {
        // A message already written by ReadOperatorPassword is kept; otherwise the failing library
        // call's message is used.
        if (ErrorMessage.isEmpty() && msg) {
            ErrorMessage = TextFromLibrary(msg);
        }
        return false;
    }
    // The cache changes only here, after every required read succeeded, so a failed refresh keeps
    // the facts from the previous one.
    CachedFacts& facts = cached();
    facts.deviceVersion = version;
    // Goes through SetSerialNumber so that this write takes serialLock like every read.
    SetSerialNumber(serial);
    facts.fiscalCode = fiscalCode;
    facts.headerLine = header;
    return true;
}

QString TKastraCashRegister::GetSerialNumber() {
    CachedFacts& facts = cached();
    // The lock is held while the string is copied out, so a reader on another thread does not see
    // a half-written value.
    QMutexLocker locker(&facts.serialLock);
    return facts.serialNumber;
}

void TKastraCashRegister::SetSerialNumber(const QString& Value) {
    CachedFacts& facts = cached();
    QMutexLocker locker(&facts.serialLock);
    facts.serialNumber = Value;
}

QString TKastraCashRegister::CachedDeviceVersion() {
    return cached().deviceVersion;
}

QString TKastraCashRegister::CachedFiscalCode() {
    return cached().fiscalCode;
}

QString TKastraCashRegister::CachedHeaderLine() {
    return cached().headerLine;
}

QString TKastraCashRegister::CachedOperatorPassword() {
    return cached().operatorPassword;
}

bool TKastraCashRegister::ReadOperatorPassword(QString& ErrorMessage) {
    ErrorMessage.clear();
    OperatorNamePasswordRes res{};
    const char* msg = nullptr;
    // The password stored on the device is taken as the reference, and the library's current
    // password is changed only when it differs.
    if (!library().IFD82(1.0, &res, &msg)) {
        ErrorMessage = messageOr(msg, "ReadOperatorNamePassword failed (no error provided).");
        return false;
    }
    const QString device = TextFromLibrary(res.OperatorPassword);
    const wchar_t* current = library().IRC3();
    const QString inLibrary = current ? QString::fromWCharArray(current) : QString();
    // Matching passwords need no change, and the cached password is left as it was.
    if (device == inLibrary) {
        return true;
    }
    return SetOperatorPassword(device, ErrorMessage);
}

bool TKastraCashRegister::SetOperatorPassword(const QString& NewPass, QString& ErrorMessage) {
    const std::wstring pass = wide(NewPass);
    // A zero result counts as failure; the cache is updated only after a nonzero one, so it holds
    // the last password the library accepted.
    const int result = library().IRC51(pass.c_str());
    if (!result) {
        ErrorMessage = QStringLiteral("set_OPER_PASS failed with code %1").arg(result);
        return false;
    }
    cached().operatorPassword = NewPass;
    return true;
}

bool TKastraCashRegister::IsDeviceReadyFast(QString& ErrorMessage) {
    ErrorMessage.clear();
    const char* msg = nullptr;
    if (!library().IFD85(&msg)) {
        ErrorMessage = messageOr(msg, "Device not ready (no error details provided).");
        return false;
    }
    return true;
}

// ---- Status and counters -------------------------------------------------

bool TKastraCashRegister::ReadStatusLists(TStatusLists& Lists, QString& ErrorMessage) {
    // Lists are reset by Init before the read, so a failure returns them in that reset state.
    Lists.Init();
    ErrorMessage.clear();
    StatusRes status{};
    const char* msg = nullptr;
    // The same status read FiscalReceiptOpen uses, also under the shortened busy wait.
    const bool ok = withShortBusyWait([&] { return library().IFD51(&status, &msg); });
    if (!ok) {
        ErrorMessage = TextFromLibrary(msg);
        return false;
    }
    Lists.AddFlags(status);
    return true;
}

bool TKastraCashRegister::FiscalReceiptOpen(bool& Open, QString& ErrorMessage) {
    Open = false;
    ErrorMessage.clear();
    StatusRes status{};
    const char* msg = nullptr;
    if (!withShortBusyWait([&] { return library().IFD51(&status, &msg); })) {
        ErrorMessage = messageOr(msg, "ReadStatus failed.");
        return false;
    }
    // The flag may come as a number or a character: 0 and '0' mean closed, anything else, such as
    // 1 or '1', means open.
    Open = status.FiscalReceiptOpen != 0 && status.FiscalReceiptOpen != '0';
    return true;
}

bool TKastraCashRegister::GetLastReceiptAndZNumber(qint64& lastReceiptNum,
                                                   qint64& totalReceiptCounter, qint64& lastZNumber,
                                                   QString& ErrorMessage) {
    lastReceiptNum = 0;
    totalReceiptCounter = 0;
    ErrorMessage.clear();
    LastAndTotalReceiptNumRes receipts{};
    const char* msg = nullptr;
    if (!library().IFD81(&receipts, &msg)) {
        ErrorMessage = messageOr(msg, "ReadLastAndTotalReceiptNum failed.");
        return false;
    }
    // The library gives the counters as doubles; FixedPoint::fromDouble turns them into the qint64
    // values the caller receives.
    lastReceiptNum = FixedPoint::fromDouble(receipts.LastReceiptNum);
    totalReceiptCounter = FixedPoint::fromDouble(receipts.TotalReceiptCounter);
    LastDailyReportInfoRes z{};
    msg = nullptr;
    // The Z read runs only after the receipt read succeeded; if it fails, the receipt counters
    // already hold their new values.
    if (!library().IFD84(&z, &msg)) {
        ErrorMessage = messageOr(msg, "ReadLastZInfo failed.");
        return false;
    }
    lastZNumber = FixedPoint::fromDouble(z.LastZReportNum);
    return true;
}

bool TKastraCashRegister::GetAvailableCashInRegister(qint64& AvailableCash, QString& ErrorMessage) {
    AvailableCash = 0;
    ErrorMessage.clear();
    DailyAvailableAmountsRes amounts{};
    const char* msg = nullptr;
    if (!library().IFD1(&amounts, &msg)) {
        ErrorMessage = messageOr(msg, "ReadDailyAvailableAmounts failed (no error provided).");
        return false;
    }
    // Only AmountPayment0 is handed back; the other amounts in the structure are ignored.
    AvailableCash = FixedPoint::fromDouble(amounts.AmountPayment0);
    return true;
}

bool TKastraCashRegister::AddRemoveCashFromCashRegister(qint64 Amount, QString& ErrorMessage) {
    ErrorMessage.clear();
    // The password is fetched from the device only when none is cached yet; a cached one is used
    // without comparing it against the device.
    if (cached().operatorPassword.isEmpty() && !ReadOperatorPassword(ErrorMessage)) {
        return false;
    }
    const std::wstring pass = wide(cached().operatorPassword);
    const char* msg = nullptr;
    if (!library().IFD16(1.0, pass.c_str(), FixedPoint::toDouble(Amount), nullptr, &msg)) {
        ErrorMessage = messageOr(msg, "ReceivedOnAccount_PaidOut failed.");
        return false;
    }
    return true;
}

// ---- Reports -------------------------------------------------------------

bool TKastraCashRegister::RaportZilnic(bool IsZReport, QString& ErrorMessage) {
    const char* msg = nullptr;
    const bool ok =
        library().IFD65(IsZReport ? OptionZeroing_Zeroing : OptionZeroing_Without, &msg);
    if (!ok) {
        // A null message gives an empty ErrorMessage, and ErrorMessage is not cleared on success.
        ErrorMessage = TextFromLibrary(msg);
    }
    return ok;
}

bool TKastraCashRegister::ReportVATByZNum(int StartZNumber, int StopZNumber, bool Detailed,
                                          bool ShouldPrint, QString& TextOut,
                                          QString& ErrorMessage) {
    TextOut.clear();
    KastraLibrary& lib = library();
    // Z numbers go to the library as doubles; every int converts to a double exactly, so the range
    // is not rounded.
    const double first = StartZNumber;
    const double last = StopZNumber;
    const char* msg = nullptr;
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    bool ok;
    // Print calls take no buffer, so data stays null and size 0; only the read-back calls fill
    // them.
    if (ShouldPrint) {
        ok = Detailed ? lib.IFD86(first, last, &msg) : lib.IFD88(first, last, &msg);
    } else {
        ok = Detailed ? lib.IFD17(first, last, &data, &size, &msg)
                      : lib.IFD42(first, last, &data, &size, &msg);
    }
    return reportResult(ok, ShouldPrint, data, size, msg, TextOut, ErrorMessage);
}

bool TKastraCashRegister::ReportVATByDate(const QDate& DataStart, const QDate& DataStop,
                                          bool Detailed, bool ShouldPrint, QString& TextOut,
                                          QString& ErrorMessage) {
    TextOut.clear();
    KastraLibrary& lib = library();
    // Both wide strings live until the function returns, so the c_str() pointers passed below stay
    // valid during the calls.
    const std::wstring from = wide(DateToDdmmyy(DataStart));
    const std::wstring to = wide(DateToDdmmyy(DataStop));
    const char* msg = nullptr;
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    bool ok;
    if (ShouldPrint) {
        ok = Detailed ? lib.IFD87(from.c_str(), to.c_str(), &msg)
                      : lib.IFD89(from.c_str(), to.c_str(), &msg);
    } else {
        ok = Detailed ? lib.IFD78(from.c_str(), to.c_str(), &data, &size, &msg)
                      : lib.IFD77(from.c_str(), to.c_str(), &data, &size, &msg);
    }
    return reportResult(ok, ShouldPrint, data, size, msg, TextOut, ErrorMessage);
}

bool TKastraCashRegister::ReportEJByZNum(int StartZNumber, int StopZNumber, bool IncludeZReports,
                                         bool IncludeFiscalReceipt, bool IncludeNonFiscalReceipt,
                                         bool ShouldPrint, QString& TextOut,
                                         QString& ErrorMessage) {
    // A Z-number range, with Z reports selected by Z number (byReceiptNumber false).
    return journalRead(
        [&](OptionStorageReport storage, const unsigned char** data, unsigned int* size,
            const char** msg) {
            return library().IFD94(
                storage, JournalReceiptSelection(IncludeFiscalReceipt, IncludeNonFiscalReceipt),
                JournalReportSelection(IncludeZReports, false), StartZNumber, StopZNumber, data,
                size, msg);
        },
        ShouldPrint, TextOut, ErrorMessage);
}

bool TKastraCashRegister::ReportEJByDate(const QDate& DataStart, const QDate& DataStop,
                                         bool IncludeZReports, bool IncludeFiscalReceipt,
                                         bool IncludeNonFiscalReceipt, bool ShouldPrint,
                                         QString& TextOut, QString& ErrorMessage) {
    // The date strings are built outside the lambda so that their c_str() pointers outlive the
    // call made through journalRead.
    const std::wstring from = wide(DateToDdmmyy(DataStart));
    const std::wstring to = wide(DateToDdmmyy(DataStop));
    return journalRead(
        [&](OptionStorageReport storage, const unsigned char** data, unsigned int* size,
            const char** msg) {
            return library().IFD95(
                storage, JournalReceiptSelection(IncludeFiscalReceipt, IncludeNonFiscalReceipt),
                JournalReportSelection(IncludeZReports, false), from.c_str(), to.c_str(), data,
                size, msg);
        },
        ShouldPrint, TextOut, ErrorMessage);
}

bool TKastraCashRegister::ReportEJByZBillNum(int StartBillNumber, int StopBillNumber,
                                             bool IncludeZReports, bool IncludeFiscalReceipt,
                                             bool IncludeNonFiscalReceipt, bool ShouldPrint,
                                             QString& TextOut, QString& ErrorMessage) {
    return journalRead(
        [&](OptionStorageReport storage, const unsigned char** data, unsigned int* size,
            const char** msg) {
            // The only journal read that passes true, giving 0x4B when Z reports are included.
            return library().IFD96(
                storage, JournalReceiptSelection(IncludeFiscalReceipt, IncludeNonFiscalReceipt),
                JournalReportSelection(IncludeZReports, true), StartBillNumber, StopBillNumber,
                data, size, msg);
        },
        ShouldPrint, TextOut, ErrorMessage);
}

bool TKastraCashRegister::PrintPaymentReportByZNum(int StartZNumber, int StopZNumber, bool Detailed,
                                                   QString& ErrorMessage) {
    const char* msg = nullptr;
    // Payment reports are only printed; unlike the VAT reports, there is no read-back variant and
    // so no TextOut.
    const bool ok = Detailed ? library().IFD90(StartZNumber, StopZNumber, &msg)
                             : library().IFD92(StartZNumber, StopZNumber, &msg);
    if (!ok) {
        ErrorMessage = messageOr(msg, kReportFallback);
    }
    return ok;
}

bool TKastraCashRegister::PrintPaymentReportByDate(const QDate& DataStart, const QDate& DataStop,
                                                   bool Detailed, QString& ErrorMessage) {
    const std::wstring from = wide(DateToDdmmyy(DataStart));
    const std::wstring to = wide(DateToDdmmyy(DataStop));
    const char* msg = nullptr;
    const bool ok = Detailed ? library().IFD91(from.c_str(), to.c_str(), &msg)
                             : library().IFD93(from.c_str(), to.c_str(), &msg);
    if (!ok) {
        ErrorMessage = messageOr(msg, kReportFallback);
    }
    return ok;
}

bool TKastraCashRegister::PrintSimpleFreeTextWithout(const QString& TextToPrint,
                                                     QString& ErrorMessage) {
    const std::wstring text = wide(TextToPrint);
    const char* msg = nullptr;
    const bool ok = library().IFD50(text.c_str(), &msg);
    // ErrorMessage is set whenever the library gives a message, also on success, and is left
    // untouched when it gives none.
    if (msg) {
        ErrorMessage = TextFromLibrary(msg);
    }
    return ok;
}

// ---- Z numbers and ANAF files --------------------------------------------

bool TKastraCashRegister::GetFirstZFromDate(const QDate& Date, int& FirstZ, QString& ErrorMessage) {
    // The generic lambda forwards the date, output and message pointers unchanged, so one helper
    // serves both look-ups.
    return zFromDate([](auto... a) { return library().IFD21(a...); }, Date, FirstZ, ErrorMessage,
                     "ReadFirstZReportNumFromDate failed.");
}

bool TKastraCashRegister::GetLastZFromDate(const QDate& Date, int& LastZ, QString& ErrorMessage) {
    return zFromDate([](auto... a) { return library().IFD68(a...); }, Date, LastZ, ErrorMessage,
                     "ReadLastZReportNumFromDate failed.");
}

bool TKastraCashRegister::GetNumberOfZReportsDT(const QDate& StartDate, const QDate& EndDate,
                                                int& NumberOfZReports, QString& ErrorMessage) {
    NumberOfZReports = 0;
    ErrorMessage.clear();
    // Reversed dates fail before any device call is made.
    if (StartDate > EndDate) {
        ErrorMessage = QStringLiteral("StartDate must be on or before EndDate.");
        return false;
    }
    int first = 0;
    int last = 0;
    // Read raw: a day without Z answers a negative number, counted as none.
    const auto read = [&ErrorMessage](auto call, const QDate& day, int& z, const char* fallback) {
        // Cleared before each read, so after a failure ErrorMessage holds only the failing call's
        // message.
        ErrorMessage.clear();
        const std::wstring text = wide(DateToDdmmyy(day));
        const char* msg = nullptr;
        if (!call(text.c_str(), &z, &msg)) {
            ErrorMessage = msg ? QString::fromUtf8(msg) : QString::fromLatin1(fallback);
            return false;
        }
        return true;
    };
    // The end-date read runs only if the start-date read succeeded.
    if (!read([](auto... a) { return library().IFD21(a...); }, StartDate, first,
              "ReadFirstZReportNumFromDate failed.") ||
        !read([](auto... a) { return library().IFD68(a...); }, EndDate, last,
              "ReadLastZReportNumFromDate failed.")) {
        return false;
    }
    // An inclusive count: first 12 and last 15 give 4, while a non-positive number on either side
    // or last below first gives 0.
    NumberOfZReports = (first <= 0 || last <= 0 || last < first) ? 0 : last - first + 1;
    return true;
}

bool TKastraCashRegister::GetNumberOfZReports(int StartDate, int EndDate, int& NumberOfZReports,
                                              QString& ErrorMessage) {
    // Day numbers count from this epoch: 0 is the epoch day itself, 1 the day after, and negative
    // numbers go back before it.
    const QDate epoch(1899, 12, 30);
    return GetNumberOfZReportsDT(epoch.addDays(StartDate), epoch.addDays(EndDate), NumberOfZReports,
                                 ErrorMessage);
}

bool TKastraCashRegister::GetXMLForZNumber(const QString& SavePath, int ZNumber,
                                           QString& ErrorMessage) {
    ErrorMessage.clear();
    const char* msg = nullptr;
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    const bool ok = library().IFD11(ZNumber, &data, &size, &msg);
    // The caller's text, naming the Z number, is used when the device answers with no data.
    return saveAnafFile(ok, data, size, msg, SavePath,
                        QStringLiteral("Casa de marcat nu a putut returna reportul XML pentru Z:") +
                            QString::number(ZNumber),
                        "Anaf_Z_Unic failed (no error message).", ErrorMessage);
}

bool TKastraCashRegister::GetXMLCentralizatorForZNumbers(const QString& SavePath, int StartZ,
                                                         int StopZ, QString& ErrorMessage) {
    ErrorMessage.clear();
    const char* msg = nullptr;
    const unsigned char* data = nullptr;
    unsigned int size = 0;
    const bool ok = library().IFD10(StartZ, StopZ, &data, &size, &msg);
    return saveAnafFile(
        ok, data, size, msg, SavePath,
        QStringLiteral(
            "Casa de marcat nu a putut returna reportul XML centralizat interval Z ( %1 - %2 )")
            .arg(StartZ)
            .arg(StopZ),
        "Anaf_Z_Centralizatoe (no error message).", ErrorMessage);
}

bool TKastraCashRegister::ExportAnafByDate(const QString& DestinationFolder, const QDate& DataStart,
                                           const QDate& DataStop, int& NrOfFilesToBeExtracted,
                                           QString& ErrorMessage) {
    ErrorMessage.clear();
    // The count is computed first and stays in NrOfFilesToBeExtracted even if a later step fails;
    // a range with no Z reports still goes on to the export.
    if (!GetNumberOfZReportsDT(DataStart, DataStop, NrOfFilesToBeExtracted, ErrorMessage)) {
        return false;
    }
    // A folder name made only of blanks or control characters counts as empty.
    if (TextTrim::BlanksAndControls(DestinationFolder).isEmpty()) {
        ErrorMessage = QStringLiteral("Destination folder is empty.");
        return false;
    }
    if (DataStop < DataStart) {
        ErrorMessage = QStringLiteral("Start date must be <= end date.");
        return false;
    }
    // The folder created is the one the library exports into.
    const std::filesystem::path folder(QFile::encodeName(DestinationFolder).toStdString());
    std::error_code error;
    // An error from is_directory only leads to the create attempt; create_directories overwrites
    // error, so its outcome alone decides.
    if (!std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error) {
            ErrorMessage = QStringLiteral("Cannot create destination folder: ") +
                           QString::fromLocal8Bit(error.message());
            return false;
        }
    }
    const std::wstring wideFolder = wide(DestinationFolder);
    const std::wstring from = wide(DateToDdmmyy(DataStart));
    const std::wstring to = wide(DateToDdmmyy(DataStop));
    const wchar_t* failure = nullptr;
    const wchar_t* info = nullptr;
    // The library writes the files into the folder itself; this code only hands over the folder
    // and the ddMMyy range.
    if (!library().IRP6(wideFolder.c_str(), from.c_str(), to.c_str(), &failure, &info)) {
        ErrorMessage = failure ? QString::fromWCharArray(failure)
                               : QStringLiteral("ExportAnaf_DupaData failed (no error text).");
        return false;
    }
    // On success ErrorMessage carries the library's information text, or is empty when none is
    // given, so a true return can come with a non-empty message.
    ErrorMessage = info ? QString::fromWCharArray(info) : QString();
    return true;
}

// ---- Error registry ------------------------------------------------------

bool TKastraCashRegister::UserFixableError(const QString& ReceivedTextMessage,
                                           CashRegisterErrorRegistry::Pattern& MatchedError) {
    // find gives a null pattern for a message the registry does not know, and MatchedError is
    // overwritten in both cases.
    MatchedError = CashRegisterErrorRegistry::instance().find(ReceivedTextMessage);
    return MatchedError != nullptr;
}
