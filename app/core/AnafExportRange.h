#pragma once

#include <QDate>
#include <QString>

#include <functional>

// Range kinds of the ANAF export dialog.
enum class TXMLRangeType { MonthRange = 0, DateRange = 1, ZRange = 2 };

// What the ANAF export dialog holds when Start is pressed.
struct AnafExportSelection {
    TXMLRangeType type = TXMLRangeType::MonthRange;
    QString monthText, yearText;
    QDate startDate, stopDate;
    QString startZText, stopZText;
};

// The Z range and the export folder of one ANAF export run.
class AnafExportRange {
  public:
    static inline const QString kNoZReportInPeriod =
        QStringLiteral("Nu există niciun raport Z în perioada aleasă.");

    // A Z number the printer gives for a day: (day, Z, error text) → success.
    using ZLookup = std::function<bool(const QDate& day, int& z, QString& error)>;

    // The first and last Z of the selection: months and date ranges ask the
    // printer (by default through TKastraCashRegister, without DeviceLock)
    // and are refused with kNoZReportInPeriod when it has none in them;
    // Z ranges are read from the fields, in any order (the run checks it).
    static bool GetZRangeUsingUISelection(const AnafExportSelection& selection, int& StartZ,
                                          int& StopZ, QString& ErrorMessage,
                                          const ZLookup& firstZ = {}, const ZLookup& lastZ = {});

    // "Export_XML_" + "<year>_Luna_<MM>", "Perioada_<dd.mm.yyyy>-<dd.mm.yyyy>" or
    // "Interval_Z_<start>-<stop>" (the fields' texts).
    static QString ExportFolderName(const AnafExportSelection& selection);

    // Creates the destination (trimmed `baseText`, with its parents) and the
    // run's export folder inside it.
    static bool PrepareExportFolder(const QString& baseText, const AnafExportSelection& selection,
                                    QString& Folder, QString& ErrorMessage);
};
