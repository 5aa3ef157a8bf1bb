#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QtGlobal>

#include <memory>

#include "app/core/CashRegisterErrorRegistry.h"
#include "app/core/TStatusLists.h"

class KastraLibrary;

// The application's one façade over the device library: each operation calls
// one or a few exports through KastraLibrary::instance(), converts what comes
// back (fixed-point amounts ×10000, texts, whole Z and receipt numbers) and
// answers true on success or false with `ErrorMessage` filled. No operation
// takes DeviceLock: callers hold it around their conversations.
//
// Texts from the library are UTF-8 (the system code page here).
class TKastraCashRegister {
  public:
    TKastraCashRegister() = delete;

    // Connection and identity.
    // Throws std::invalid_argument when ComSpeed is not a decimal integer.
    static bool SetConnection(const QString& ComPort, const QString& ComSpeed,
                              QString& ErrorMessage);
    static bool TestConnectionFast(QString& ErrorMessage);
    static bool TestConnectionFastFull(const QString& ComPort, const QString& ComSpeed,
                                       QString& ErrorMessage);
    static bool RefreshBasicInfo(QString& ErrorMessage);
    static QString GetSerialNumber();
    static void SetSerialNumber(const QString& Value);
    static bool ReadOperatorPassword(QString& ErrorMessage);
    static bool SetOperatorPassword(const QString& NewPass, QString& ErrorMessage);
    static bool IsDeviceReadyFast(QString& ErrorMessage);

    // Cached device facts (empty until the first successful RefreshBasicInfo).
    static QString CachedDeviceVersion();
    static QString CachedFiscalCode();
    static QString CachedHeaderLine();
    static QString CachedOperatorPassword();

    // Status and counters.
    static bool ReadStatusLists(TStatusLists& Lists, QString& ErrorMessage);
    // Whether the printer has a fiscal receipt open.
    static bool FiscalReceiptOpen(bool& Open, QString& ErrorMessage);
    // lastZNumber is left as it was unless the Z read succeeds.
    static bool GetLastReceiptAndZNumber(qint64& lastReceiptNum, qint64& totalReceiptCounter,
                                         qint64& lastZNumber, QString& ErrorMessage);
    static bool GetAvailableCashInRegister(qint64& AvailableCash, QString& ErrorMessage);
    // Positive Amount: cash in; negative: cash out.
    static bool AddRemoveCashFromCashRegister(qint64 Amount, QString& ErrorMessage);

    // Reports.
    static bool RaportZilnic(bool IsZReport, QString& ErrorMessage);
    static bool ReportVATByZNum(int StartZNumber, int StopZNumber, bool Detailed, bool ShouldPrint,
                                QString& TextOut, QString& ErrorMessage);
    static bool ReportVATByDate(const QDate& DataStart, const QDate& DataStop, bool Detailed,
                                bool ShouldPrint, QString& TextOut, QString& ErrorMessage);
    static bool ReportEJByZNum(int StartZNumber, int StopZNumber, bool IncludeZReports,
                               bool IncludeFiscalReceipt, bool IncludeNonFiscalReceipt,
                               bool ShouldPrint, QString& TextOut, QString& ErrorMessage);
    static bool ReportEJByDate(const QDate& DataStart, const QDate& DataStop, bool IncludeZReports,
                               bool IncludeFiscalReceipt, bool IncludeNonFiscalReceipt,
                               bool ShouldPrint, QString& TextOut, QString& ErrorMessage);
    static bool ReportEJByZBillNum(int StartBillNumber, int StopBillNumber, bool IncludeZReports,
                                   bool IncludeFiscalReceipt, bool IncludeNonFiscalReceipt,
                                   bool ShouldPrint, QString& TextOut, QString& ErrorMessage);
    static bool PrintPaymentReportByZNum(int StartZNumber, int StopZNumber, bool Detailed,
                                         QString& ErrorMessage);
    static bool PrintPaymentReportByDate(const QDate& DataStart, const QDate& DataStop,
                                         bool Detailed, QString& ErrorMessage);
    static bool PrintSimpleFreeTextWithout(const QString& TextToPrint, QString& ErrorMessage);

    // Z numbers and ANAF files.
    static bool GetFirstZFromDate(const QDate& Date, int& FirstZ, QString& ErrorMessage);
    static bool GetLastZFromDate(const QDate& Date, int& LastZ, QString& ErrorMessage);
    static bool GetNumberOfZReportsDT(const QDate& StartDate, const QDate& EndDate,
                                      int& NumberOfZReports, QString& ErrorMessage);
    // Days counted from 30.12.1899, the application's day numbers.
    static bool GetNumberOfZReports(int StartDate, int EndDate, int& NumberOfZReports,
                                    QString& ErrorMessage);
    static bool GetXMLForZNumber(const QString& SavePath, int ZNumber, QString& ErrorMessage);
    static bool GetXMLCentralizatorForZNumbers(const QString& SavePath, int StartZ, int StopZ,
                                               QString& ErrorMessage);
    static bool ExportAnafByDate(const QString& DestinationFolder, const QDate& DataStart,
                                 const QDate& DataStop, int& NrOfFilesToBeExtracted,
                                 QString& ErrorMessage);

    // User-fixable errors: the first registered pattern found in the text.
    static bool UserFixableError(const QString& ReceivedTextMessage,
                                 CashRegisterErrorRegistry::Pattern& MatchedError);

    // Conversions at the library boundary.
    static QString DateToDdmmyy(const QDate& date);
    // A library text (UTF-8); null → empty.
    static QString TextFromLibrary(const char* text);
    static QString TextFromLibrary(const unsigned char* data, unsigned int size);
    // The receipt-kind byte of the journal reads: 0x40, plus 0x01 for fiscal
    // and 0x02 for non-fiscal receipts.
    static unsigned char JournalReceiptSelection(bool fiscal, bool nonFiscal);
    // 0x40, plus the Z-report bit of the range kind (0x02 by Z number or
    // date, 0x0B by receipt number).
    static unsigned char JournalReportSelection(bool includeZReports, bool byReceiptNumber);
};
