/*
 * Turns a typed list of receipt masks into lower-case wildcard masks. It then compiles each mask
 * once into a case-insensitive regular expression. Matching a scanned file name is a loop over
 * those compiled patterns, in mask order.
 */
#include "app/core/FileMasks.h"

#include <QRegularExpression>

QStringList FileMasks::ParseMasks(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[,;|\\r\\n ]"));
    QStringList masks;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        QString mask = piece.trimmed().toLower();
        if (mask.isEmpty()) {
            continue;
        }
        if (!mask.contains(u'*') && !mask.contains(u'?')) {
            // A piece that already holds a wildcard, such as "A?.TXT", is only lower-cased to
            // "a?.txt" and kept as written.
            mask = mask.startsWith(u'.') ? u'*' + mask : QStringLiteral("*.") + mask;
        }
        masks << mask;
    }
    return masks;
}

FileMasks::FileMasks(const QStringList& masks) : masks_(masks) {
    for (const QString& mask : masks_) {
        // "*.*" is every name, also one without a dot, as on the point-of-sale's system.
        const QString pattern = mask == QStringLiteral("*.*") ? QStringLiteral("*") : mask;
        patterns_.emplace_back(QRegularExpression::wildcardToRegularExpression(pattern),
                               QRegularExpression::CaseInsensitiveOption);
    }
}

bool FileMasks::MatchesAnyMask(const QString& name) const {
    // With no masks there are no patterns, so every name fails. Each pattern is anchored to the
    // whole name, so "*.txt" does not match "a.txt.bak".
    for (const QRegularExpression& pattern : patterns_) {
        if (pattern.match(name).hasMatch()) {
            return true;
        }
    }
    return false;
}
