#include "app/core/FileSettling.h"

#include <QFile>
#include <QSet>

#include <filesystem>

bool FileSettling::IsComplete(const QString& path) {
    const std::filesystem::path file(QFile::encodeName(path).toStdString());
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

void FileSettling::KeepOnly(const QStringList& paths) {
    const QSet<QString> present(paths.begin(), paths.end());
    for (auto it = seen_.begin(); it != seen_.end();) {
        it = present.contains(it.key()) ? std::next(it) : seen_.erase(it);
    }
}
