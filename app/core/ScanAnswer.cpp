#include "app/core/ScanAnswer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "app/core/FixedPoint.h"
#include "app/core/TextTrim.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");

}  // namespace

QString ScanAnswer::BuildIniAnswer() const {
    QString text = QStringLiteral("[Answer]") + kCrLf;
    const auto line = [&text](const QString& key, const QString& value) {
        text += key + u'=' + value + kCrLf;
    };
    line(QStringLiteral("CommandName"), QStringLiteral("receipt_Fiscal_Close"));
    line(QStringLiteral("ErrorCode"), Success ? QStringLiteral("0") : QStringLiteral("1"));
    if (!Success && !Error.isEmpty()) {
        // One line: a line break inside an INI value would start lines the
        // point-of-sale program reads as keys of their own.
        line(QStringLiteral("ErrorMessage"), ErrorToSingleLine(Error));
    }
    const auto number = [this](qint64 value) {
        return NumbersKnown ? FixedPoint::formatWhole(value) : QString();
    };
    line(QStringLiteral("SlipNumber"), number(B));
    line(QStringLiteral("nZrep"), number(C));
    line(QStringLiteral("nFNum"), number(A));
    if (!DeviceSerial.isEmpty()) {
        line(QStringLiteral("DeviceSerial"), DeviceSerial);
    }
    if (Success && !Note.isEmpty()) {
        line(QStringLiteral("Info"), ErrorToSingleLine(Note));
    }
    return text + kCrLf;
}

QString ScanAnswer::BuildCompatibleAnswer() const {
    if (!Success) {
        return QStringLiteral("BONOK=0%1ERRCODE=%2%1ERRINFO=%3")
            .arg(kCrLf, QString(), ErrorToSingleLine(Error));
    }
    const auto number = [this](qint64 value) {
        return NumbersKnown ? FixedPoint::formatShortest(value) : QString();
    };
    QString text =
        QStringLiteral("BONOK=1%1NRBON=%2NRDOC=%3NRZ=%4")
            .arg(kCrLf, NewReceipt ? number(A) + kCrLf : kCrLf, number(B) + kCrLf, number(C));
    if (!Note.isEmpty()) {
        text += kCrLf + QStringLiteral("INFO=") + ErrorToSingleLine(Note);
    }
    return text;
}

QByteArray ScanAnswer::ToAscii(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += static_cast<char>(unit);
            continue;
        }
        // One replacement per character, also for a pair of surrogates.
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
            QChar::isLowSurrogate(text[i + 1].unicode())) {
            ++i;
        }
        bytes += '?';
    }
    return bytes;
}

QString ScanAnswer::NormalizeLineBreaks(const QString& text) {
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    result.replace(u'\r', u'\n');
    return result;
}

QString ScanAnswer::TrimBlanksAndBreaks(const QString& text) {
    return TextTrim::BlanksAndControls(text);
}

QString ScanAnswer::ErrorToSingleLine(const QString& text) {
    QString line = NormalizeLineBreaks(text);
    qsizetype begin = 0;
    qsizetype end = line.size();
    const auto edge = [](QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    while (begin < end && edge(line[begin])) {
        ++begin;
    }
    while (end > begin && edge(line[end - 1])) {
        --end;
    }
    line = line.mid(begin, end - begin);
    line.replace(u'\n', u' ');
    line.replace(u'\t', u' ');
    // One left-to-right pass: four blanks become two.
    line.replace(QStringLiteral("  "), QStringLiteral(" "));
    return line;
}

QString ScanAnswer::ErrorAsCommentLines(const QString& error) {
    const QStringList lines = NormalizeLineBreaks(TrimBlanksAndBreaks(error)).split(u'\n');
    QStringList comments;
    for (const QString& line : lines) {
        comments << u'#' + line;
    }
    return comments.join(kCrLf);
}

QString ScanAnswer::HistoryPath(const QString& folder, const QString& name, const QDateTime& now) {
    const QDir dir(folder);
    const QFileInfo file(name);
    const QString suffix = file.suffix();
    const QString tail = file.completeBaseName() + (suffix.isEmpty() ? QString() : u'.' + suffix);
    const QString stamp = now.toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    QString path = dir.filePath(FitName(stamp + u'_', tail));
    for (int n = 1; QFileInfo(path).exists() || QFileInfo(path).isSymLink(); ++n) {
        path = dir.filePath(FitName(QStringLiteral("%1_%2_").arg(stamp).arg(n), tail));
    }
    return path;
}

QString ScanAnswer::FitName(const QString& prefix, const QString& name) {
    // A name may have 255 bytes; a receipt's own name may take them all,
    // which the stamp in front would overflow. The longer of its base and
    // its extension is cut short then, whole characters at a time, so that
    // a long base keeps its extension and a long extension its base.
    constexpr qsizetype kMaxNameBytes = 255;
    const QFileInfo file(name);
    QString suffix = file.suffix().isEmpty() ? QString() : u'.' + file.suffix();
    QString base = name.left(name.size() - suffix.size());
    const auto bytes = [](const QString& text) { return QFile::encodeName(text).size(); };
    const auto chopOne = [](QString& text) {
        text.chop(text.size() >= 2 && text.back().isLowSurrogate() ? 2 : 1);
    };
    while (bytes(prefix + base + suffix) > kMaxNameBytes) {
        // The dot stays: the name still shows that it had an extension.
        if (suffix.size() > 1 && (base.isEmpty() || bytes(suffix) > bytes(base))) {
            chopOne(suffix);
        } else if (!base.isEmpty()) {
            chopOne(base);
        } else {
            break;
        }
    }
    return prefix + base + suffix;
}
