#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The two answer files the point-of-sale program reads for each receipt file,
// and the texts around them.
struct ScanAnswer {
    bool Success = false;
    QString Error;
    bool NewReceipt = false;
    qint64 A = 0;  // last receipt number, fixed-point
    qint64 B = 0;  // total receipt counter, fixed-point
    qint64 C = 0;  // Z number to report (already +1 after a new receipt), fixed-point
    QString DeviceSerial;
    // False for a receipt printed earlier whose numbers no record knows: the
    // numbers are left empty rather than given as those of another receipt
    // or as 0; the note says why.
    bool NumbersKnown = true;
    // A printed receipt whose processing did not go as planned (its
    // confirmation lost, say): one line saying what differs, added to both
    // answers so that the point of sale is told the whole truth.
    QString Note;

    // The INI answer: section "Answer", CR LF line ends, an empty last line.
    QString BuildIniAnswer() const;
    // The compatible answer: "BONOK=1\r\nNRBON=..." without a final line break.
    QString BuildCompatibleAnswer() const;

    // The text as US-ASCII: every character outside 7-bit ASCII becomes '?'.
    static QByteArray ToAscii(const QString& text);
    // One line: line breaks and tabs become blanks, ends trimmed, each pair of
    // blanks halved once.
    static QString ErrorToSingleLine(const QString& text);
    // CR LF and lone CR become LF.
    static QString NormalizeLineBreaks(const QString& text);
    // Blanks and control characters removed at both ends.
    static QString TrimBlanksAndBreaks(const QString& text);
    // Every line of the trimmed error prefixed "#", joined with CR LF.
    static QString ErrorAsCommentLines(const QString& error);
    // prefix + name, the longer of the name's base and extension shortened
    // so that the whole fits in one file name (255 bytes).
    static QString FitName(const QString& prefix, const QString& name);
    // "yyyymmdd_hhnnss_zzz_name.ext" inside `folder`; when taken, the stamp,
    // "_n_" and the name with n = 1, 2, ...
    static QString HistoryPath(const QString& folder, const QString& name,
                               const QDateTime& now = QDateTime::currentDateTime());
};
