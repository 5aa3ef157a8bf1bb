#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Tells when a receipt file is complete enough to print: a point-of-sale
// program may still be writing it (holding it open, or appending a line at a
// time), and a receipt printed from half a file cannot be taken back.
//
// A file is complete when no process has it open for writing (where Linux
// lets us see) and it has stood still for the settling time: its
// modification time lies that far back (closed long ago), it was renamed in
// after its last write (its change time is later than its modification
// time), or this object saw its size and times unchanged for that long.
class FileSettling {
  public:
    explicit FileSettling(int settleMs) : settleMs_(settleMs) {}

    // Called once per pass for each candidate file; false for a link or
    // anything but a regular file.
    bool IsComplete(const QString& path);
    // Forgets files that are no longer there.
    void KeepOnly(const QStringList& paths);

    int settleMs() const { return settleMs_; }

  private:
    struct Seen {
        qint64 size = 0;
        qint64 modifiedNs = 0;
        qint64 changedNs = 0;
        QElapsedTimer since;
    };
    int settleMs_;
    QHash<QString, Seen> seen_;
};
