#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <utility>

#include "receipts/FileCompleteness.h"

// The scan's view of which receipt files are complete enough to print, by
// the rule the library's folder watch follows too; the scan only looks again
// on each pass, so it keeps what it saw of each file by path. Paths are the
// file system's bytes: a name need not be text.
class FileSettling {
  public:
    explicit FileSettling(int settleMs,
                          FileCompleteness::System system = FileCompleteness::realSystem())
        : completeness_(std::chrono::milliseconds(settleMs), std::move(system)) {}

    // Called once per pass for each candidate file; false for a link or
    // anything but a regular file.
    bool IsComplete(const QByteArray& path);
    // Forgets files that are no longer there.
    void KeepOnly(const QList<QByteArray>& paths);

    int settleMs() const { return static_cast<int>(completeness_.settleTime().count()); }

  private:
    FileCompleteness completeness_;
    QHash<QByteArray, FileCompleteness::Seen> seen_;
};
