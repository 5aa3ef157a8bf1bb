#include "app/core/FileSettling.h"

#include <QSet>

#include <filesystem>

bool FileSettling::IsComplete(const QByteArray& path) {
    const std::filesystem::path file(path.toStdString());
    switch (completeness_.check(file, seen_[path])) {
        case FileCompleteness::Readiness::Ready:
            return true;
        case FileCompleteness::Readiness::Wait:
            return false;
        case FileCompleteness::Readiness::Gone:
            break;
    }
    seen_.remove(path);
    return false;
}

void FileSettling::KeepOnly(const QList<QByteArray>& paths) {
    const QSet<QByteArray> present(paths.begin(), paths.end());
    for (auto it = seen_.begin(); it != seen_.end();) {
        it = present.contains(it.key()) ? std::next(it) : seen_.erase(it);
    }
}
