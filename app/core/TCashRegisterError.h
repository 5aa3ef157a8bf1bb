#pragma once

#include <QString>
#include <QStringList>

// A failure the operator can fix at the printer (no paper, printer off, wrong
// mode, Z report due), recognised by keywords in the library's error text.
class TCashRegisterError {
  public:
    QStringList Keywords;
    QString ErrorTitle;
    QString ErrorDescription;

    // True when some non-empty keyword occurs in `Msg`, ignoring case.
    bool Matches(const QString& Msg) const;
};
