/*
 * Turns the reports page's fields into one validated request, checking the ranges and choosing one
 * of seven printer operations by range kind and report kind. It then runs the request through the
 * cash-register wrapper's static methods. Build fills every field that Execute reads, and MemoText
 * trims the read-back for display.
 */
#include "app/core/ReportRequest.h"

#include <QStringList>

#include "app/core/TKastraCashRegister.h"

namespace {

// Parses both ends into request.start and request.stop, reporting the first end that fails with
// its own text. When only the stop fails, start has already been written.
bool readRange(const QString& startText, const QString& stopText, const char* startError,
               const char* stopError, ReportRequest& request, QString& ErrorMessage) {
    if (!ReportRequest::ParseInteger(startText, request.start)) {
        ErrorMessage = QString::fromUtf8(startError);
        return false;
    }
    if (!ReportRequest::ParseInteger(stopText, request.stop)) {
        ErrorMessage = QString::fromUtf8(stopError);
        return false;
    }
    return true;
}

}  // namespace

bool ReportRequest::ParseInteger(const QString& text, int& value) {
    // Text with whitespace at either end is refused outright, so " 12" fails even though its
    // digits are valid.
    if (text.isEmpty() || text.front().isSpace() || text.back().isSpace()) {
        return false;
    }
    bool ok = false;
    const int parsed = text.toInt(&ok, 10);
    // The value is written only on success, so a failed parse leaves the caller's field unchanged.
    if (ok) {
        value = parsed;
    }
    return ok;
}

bool ReportRequest::Build(const ReportInputs& inputs, ReportRequest& request,
                          QString& ErrorMessage) {
    // This is checked before anything else, so a payment report that is only to be shown fails
    // whatever the range.
    if (inputs.type == TReportType::PaymentMethods && !inputs.shouldPrint) {
        ErrorMessage = QStringLiteral("PaymentMethods report suports only printing.");
        return false;
    }
    request = ReportRequest{};
    request.detailed = inputs.detailed;
    request.includeZ = inputs.includeZ;
    request.includeFiscal = inputs.includeFiscal;
    request.includeNonFiscal = inputs.includeNonFiscal;
    request.shouldPrint = inputs.shouldPrint;
    switch (inputs.range) {
        case TReportRange::FiscalReceiptRange:
            // The numbers are parsed before the report kind is checked, so bad numbers are
            // reported even for a kind this range does not support.
            if (!readRange(inputs.startBonText, inputs.stopBonText,
                           "Număr incorect primul nr. Bon fiscal",
                           "Număr incorect ultimul nr. Bon fiscal", request, ErrorMessage)) {
                return false;
            }
            if (inputs.type != TReportType::EJournal) {
                ErrorMessage = QStringLiteral(
                    "Doar rapoarte tip Document sunt suportate cu interval de număr bon fiscal");
                return false;
            }
            request.call = Call::EJByZBillNum;
            return true;
        case TReportRange::ZRange:
            if (!readRange(inputs.startZText, inputs.stopZText, "Număr incorect primul nr. Z",
                           "Număr incorect ultimul nr. Z", request, ErrorMessage)) {
                return false;
            }
            // Any kind other than VAT and journal, which here is PaymentMethods, falls to the
            // payment call.
            request.call = inputs.type == TReportType::VatRates   ? Call::VATByZNum
                           : inputs.type == TReportType::EJournal ? Call::EJByZNum
                                                                  : Call::PaymentByZNum;
            return true;
        case TReportRange::DateRange:
            // Equal dates pass, so a one-day range is allowed.
            if (inputs.startDate > inputs.stopDate) {
                ErrorMessage = QStringLiteral("Data start trebuie să fie mai mică decât data stop");
                return false;
            }
            request.startDate = inputs.startDate;
            request.stopDate = inputs.stopDate;
            request.call = inputs.type == TReportType::VatRates   ? Call::VATByDate
                           : inputs.type == TReportType::EJournal ? Call::EJByDate
                                                                  : Call::PaymentByDate;
            return true;
    }
    // Reached only for a range value outside the enum; no error text is set.
    return false;
}

bool ReportRequest::Execute(QString& TextOut, QString& ErrorMessage) const {
    using W = TKastraCashRegister;
    switch (call) {
        case Call::VATByDate:
            return W::ReportVATByDate(startDate, stopDate, detailed, shouldPrint, TextOut,
                                      ErrorMessage);
        case Call::VATByZNum:
            return W::ReportVATByZNum(start, stop, detailed, shouldPrint, TextOut, ErrorMessage);
        case Call::EJByDate:
            return W::ReportEJByDate(startDate, stopDate, includeZ, includeFiscal, includeNonFiscal,
                                     shouldPrint, TextOut, ErrorMessage);
        case Call::EJByZNum:
            return W::ReportEJByZNum(start, stop, includeZ, includeFiscal, includeNonFiscal,
                                     shouldPrint, TextOut, ErrorMessage);
        case Call::EJByZBillNum:
            return W::ReportEJByZBillNum(start, stop, includeZ, includeFiscal, includeNonFiscal,
                                         shouldPrint, TextOut, ErrorMessage);
        case Call::PaymentByDate:
            // Payment reports only print, so TextOut is not touched; Build refuses them when not
            // printing.
            return W::PrintPaymentReportByDate(startDate, stopDate, detailed, ErrorMessage);
        case Call::PaymentByZNum:
            return W::PrintPaymentReportByZNum(start, stop, detailed, ErrorMessage);
    }
    return false;
}

QString ReportRequest::MemoText(const QString& TextOut) {
    if (TextOut.isEmpty()) {
        return TextOut;
    }
    // The memo splits lines at CR LF, a lone LF or a lone CR.
    qsizetype end = 0;
    // Finds the length of the first line: the index of its first CR or LF, or the whole text when
    // there is none.
    while (end < TextOut.size() && TextOut[end] != QLatin1Char('\r') &&
           TextOut[end] != QLatin1Char('\n')) {
        ++end;
    }
    // Example: a 60-character heading followed by "\r\nZ 12" returns "Z 12", while a 50-character
    // first line keeps the whole text.
    if (end <= 50) {
        return TextOut;
    }
    qsizetype next = end;
    // Skips exactly one line break: CR LF, a lone CR or a lone LF. A text over 50 characters with
    // no break gives an empty string.
    if (next < TextOut.size() && TextOut[next] == QLatin1Char('\r')) {
        ++next;
    }
    if (next < TextOut.size() && TextOut[next] == QLatin1Char('\n')) {
        ++next;
    }
    return TextOut.mid(next);
}
