#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>

#include <utility>

#include "intake/FileCompleteness.h"
#include "intake/FolderWriteActivity.h"

// The scan's view of which receipt files are complete enough to print, by
// the rule the library's folder watch follows too; the scan only looks again
// on each pass, so it keeps what it saw of each file by path. Paths are the
// file system's bytes: a name need not be text.
//
// The folder's own change events tell of every writer, whichever user it
// runs as (the open files of other users' processes are hidden from us): a
// file seen written and not yet closed waits, one moved in is taken at once,
// and one closed after writing needs no look for its writers, only the
// settling time (a writer may close and reopen it for each line). Files that
// were there before the events were heard go by the open-file check and the
// settling time.
class FileSettling {
  public:
    explicit FileSettling(int settleMs,
                          FileCompleteness::System system = FileCompleteness::realSystem())
        : completeness_(std::chrono::milliseconds(settleMs), std::move(system)) {}

    // Starts hearing the folder's events; false (errno set) when the system
    // refuses, and the rule goes on without them.
    bool Watch(const QByteArray& folder);
    // Takes in the events since the last call; once a pass, before the
    // listing. False when the folder's events were lost (the folder went),
    // here or while judging a file since the last call.
    bool TakeEvents();
    // Called once per pass for each candidate file; false for a link or
    // anything but a regular file. Takes in the events first: a file listed
    // a moment after its writer created it is known to be written.
    bool IsComplete(const QByteArray& path);
    // Forgets files that are no longer there.
    void KeepOnly(const QList<QByteArray>& paths);

    int settleMs() const { return static_cast<int>(completeness_.settleTime().count()); }

  private:
    void takeIn();
    FileCompleteness completeness_;
    FolderWriteActivity activity_;
    bool eventsLost_ = false;
    QHash<QByteArray, FileCompleteness::Seen> seen_;
};
