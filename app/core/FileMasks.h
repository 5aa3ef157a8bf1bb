#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <vector>

// The receipt file masks of the scan folder: "TXT, .Inp|*.BON" gives *.txt,
// *.inp and *.bon. A name matches ignoring case; "*.*" matches every name.
class FileMasks {
  public:
    // Splits at comma, semicolon, vertical bar, CR, LF and blank; a piece
    // without wildcards becomes "*.piece" ("*" + piece when it starts with a
    // dot). Lower-cased, in order, empty pieces dropped.
    static QStringList ParseMasks(const QString& text);

    explicit FileMasks(const QStringList& masks);
    bool empty() const { return masks_.isEmpty(); }
    const QStringList& masks() const { return masks_; }
    // `name` is a file name without folder.
    bool MatchesAnyMask(const QString& name) const;

  private:
    QStringList masks_;
    std::vector<QRegularExpression> patterns_;
};
