/*
 * Feeds the folder's write events into the completeness check and keeps, per file path, what that
 * check has seen across scan passes. Each call first drains pending events and records whether any
 * were lost. It then asks the check whether the file is ready, must wait, or has gone.
 */
#include "app/core/FileSettling.h"

#include <QSet>

#include <filesystem>
#include <utility>

bool FileSettling::Watch(const QByteArray& folder) {
    eventsLost_ = false;
    return activity_.open(std::filesystem::path(folder.toStdString()));
}

void FileSettling::takeIn() {
    if (activity_.isOpen() && activity_.takePending().lost) {
        eventsLost_ = true;
    }
}

bool FileSettling::TakeEvents() {
    takeIn();
    // Reading and clearing the lost flag in one step means a loss is reported to one caller only.
    return !std::exchange(eventsLost_, false);
}

bool FileSettling::IsComplete(const QByteArray& path) {
    const std::filesystem::path file(path.toStdString());
    takeIn();
    FileCompleteness::Seen& seen = seen_[path];
    seen.events = activity_.state(file.filename().string());
    switch (completeness_.check(file, seen)) {
        case FileCompleteness::Readiness::Ready:
            return true;
        case FileCompleteness::Readiness::Wait:
            return false;
        case FileCompleteness::Readiness::Gone:
            break;
    }
    // A gone file's record is dropped, so a file reappearing under that path starts fresh.
    seen_.remove(path);
    return false;
}

void FileSettling::KeepOnly(const QList<QByteArray>& paths) {
    const QSet<QByteArray> present(paths.begin(), paths.end());
    for (auto it = seen_.begin(); it != seen_.end();) {
        it = present.contains(it.key()) ? std::next(it) : seen_.erase(it);
    }
}
