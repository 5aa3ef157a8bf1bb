#pragma once

#include <QDate>
#include <QString>

// Range kinds and report kinds of the main window's reports page.
enum class TReportRange { DateRange = 0, ZRange = 1, FiscalReceiptRange = 2 };
enum class TReportType { PaymentMethods = 0, VatRates = 1, EJournal = 2 };

// What the reports page holds when print or show is pressed.
struct ReportInputs {
    TReportRange range = TReportRange::DateRange;
    TReportType type = TReportType::EJournal;
    QString startZText, stopZText;
    QString startBonText, stopBonText;
    QDate startDate, stopDate;
    bool detailed = false;
    bool includeZ = true;
    bool includeFiscal = false;
    bool includeNonFiscal = false;
    bool shouldPrint = false;
};

// One report asked of the printer: which wrapper operation and with what.
class ReportRequest {
  public:
    enum class Call {
        VATByDate,
        VATByZNum,
        EJByDate,
        EJByZNum,
        EJByZBillNum,
        PaymentByDate,
        PaymentByZNum,
    };

    // Validates the inputs and picks the call; false with the operator's text.
    static bool Build(const ReportInputs& inputs, ReportRequest& request, QString& ErrorMessage);

    // Runs the request through TKastraCashRegister (no DeviceLock here: the
    // reports page talks to the printer on the GUI thread).
    bool Execute(QString& TextOut, QString& ErrorMessage) const;

    // The read-back as the page shows it: a first line longer than 50
    // characters (the printer's own heading) is left out.
    static QString MemoText(const QString& TextOut);

    // The plain integer conversion of the range fields: an optional sign and
    // decimal digits, nothing around them.
    static bool ParseInteger(const QString& text, int& value);

    Call call = Call::EJByDate;
    int start = 0;
    int stop = 0;
    QDate startDate, stopDate;
    bool detailed = false;
    bool includeZ = false;
    bool includeFiscal = false;
    bool includeNonFiscal = false;
    bool shouldPrint = false;
};
