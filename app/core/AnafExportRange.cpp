/*
 * Works out what one ANAF export run covers and where it writes. The dialog's selection becomes a
 * Z range: Z fields are parsed, while month and date ranges are turned into days and then into Z
 * numbers by a lookup. The same selection names the run's folder, which PrepareExportFolder
 * creates under the trimmed destination.
 */
#include "app/core/AnafExportRange.h"

#include <QDir>
#include <QFileInfo>

#include "app/core/DateRanges.h"
#include "app/core/ReportRequest.h"
#include "app/core/TKastraCashRegister.h"

QString AnafExportRange::ExportFolderName(const AnafExportSelection& selection) {
    QString name;
    switch (selection.type) {
        case TXMLRangeType::MonthRange: {
            int month = 0;
            // A month text that does not parse leaves month at 0, so the name gets "00".
            ReportRequest::ParseInteger(selection.monthText, month);
            // The month is zero-padded to two digits, e.g. "3" gives "<year>_Luna_03"; the year is
            // the field's text as typed.
            name = QStringLiteral("%1_Luna_%2")
                       .arg(selection.yearText)
                       .arg(month, 2, 10, QLatin1Char('0'));
            break;
        }
        case TXMLRangeType::DateRange: {
            const QString format = QStringLiteral("dd.MM.yyyy");
            name =
                QStringLiteral("Perioada_%1-%2")
                    .arg(selection.startDate.toString(format), selection.stopDate.toString(format));
            break;
        }
        // The Z texts go into the name unparsed, exactly as typed.
        case TXMLRangeType::ZRange:
            name =
                QStringLiteral("Interval_Z_%1-%2").arg(selection.startZText, selection.stopZText);
            break;
    }
    // The switch has no default, so a type outside the three leaves name empty and the result is
    // just "Export_XML_".
    return QStringLiteral("Export_XML_") + name;
}

bool AnafExportRange::GetZRangeUsingUISelection(const AnafExportSelection& selection, int& StartZ,
                                                int& StopZ, QString& ErrorMessage,
                                                const ZLookup& firstZ, const ZLookup& lastZ) {
    ErrorMessage.clear();
    // Neither order nor sign is checked here; StartZ is already written when the stop text fails
    // to parse.
    if (selection.type == TXMLRangeType::ZRange) {
        if (!ReportRequest::ParseInteger(selection.startZText, StartZ)) {
            ErrorMessage = QStringLiteral("Numărul Z-ului de start este incorect");
            return false;
        }
        if (!ReportRequest::ParseInteger(selection.stopZText, StopZ)) {
            ErrorMessage = QStringLiteral("Numărul Z-ului de stop este incorect");
            return false;
        }
        return true;
    }
    QDate first = selection.startDate;
    QDate last = selection.stopDate;
    // A month range replaces the dialog's dates with the month's first and last day; a failure
    // keeps the message DateRanges wrote.
    if (selection.type == TXMLRangeType::MonthRange &&
        !DateRanges::MonthYearToDateRange(selection.monthText, selection.yearText, first, last,
                                          ErrorMessage)) {
        return false;
    }
    // An empty ZLookup falls back to the printer's own lookups, which lets tests pass their own.
    const ZLookup firstLookup = firstZ ? firstZ : ZLookup(&TKastraCashRegister::GetFirstZFromDate);
    const ZLookup lastLookup = lastZ ? lastZ : ZLookup(&TKastraCashRegister::GetLastZFromDate);
    // By short-circuit, the last Z is not asked for when the first lookup fails.
    if (!firstLookup(first, StartZ, ErrorMessage) || !lastLookup(last, StopZ, ErrorMessage)) {
        return false;
    }
    // A period without a Z report answers no number (0) for one end or both;
    // asking the printer for the file of Z 0 only ends in a framing error.
    if (StartZ <= 0 || StopZ <= 0 || StopZ < StartZ) {
        ErrorMessage = kNoZReportInPeriod;
        return false;
    }
    return true;
}

bool AnafExportRange::PrepareExportFolder(const QString& baseText,
                                          const AnafExportSelection& selection, QString& Folder,
                                          QString& ErrorMessage) {
    const QString base = baseText.trimmed();
    // The base is refused when it is empty, cannot be created with its parents, or is not a
    // folder.
    if (base.isEmpty() || !QDir().mkpath(base) || !QFileInfo(base).isDir()) {
        ErrorMessage = QStringLiteral("Folderul destinație nu există sau nu este accesibil");
        return false;
    }
    // Folder is set before it is created, so on failure it names the path the error message
    // reports.
    Folder = QDir(base).filePath(ExportFolderName(selection));
    if (!QDir().mkpath(Folder)) {
        ErrorMessage = QStringLiteral("Could not create folder \"%1\"").arg(Folder);
        return false;
    }
    return true;
}
