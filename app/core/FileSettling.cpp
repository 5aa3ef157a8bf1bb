#include "app/core/FileSettling.h"

#include <sys/stat.h>

#include <QFile>
#include <QSet>

#include <ctime>

#include "receipts/OpenForWritingCheck.h"

namespace {

qint64 nanoseconds(const timespec& time) {
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

}  // namespace

bool FileSettling::IsComplete(const QString& path) {
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        seen_.remove(path);
        return false;
    }
    const qint64 modified = nanoseconds(info.st_mtim);
    const qint64 changed = nanoseconds(info.st_ctim);
    Seen& seen = seen_[path];
    if (!seen.since.isValid() || seen.size != info.st_size || seen.modifiedNs != modified ||
        seen.changedNs != changed) {
        seen.size = info.st_size;
        seen.modifiedNs = modified;
        seen.changedNs = changed;
        seen.since.start();
    }
    if (OpenForWritingCheck::isOpenForWriting(info.st_dev, info.st_ino)) {
        // Still being written: the settling starts once it is closed.
        seen.since.start();
        return false;
    }
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 settleNs = qint64(settleMs_) * 1000000;
    return settleMs_ <= 0 || nanoseconds(now) - modified >= settleNs || changed > modified ||
           seen.since.elapsed() >= settleMs_;
}

void FileSettling::KeepOnly(const QStringList& paths) {
    const QSet<QString> present(paths.begin(), paths.end());
    for (auto it = seen_.begin(); it != seen_.end();) {
        it = present.contains(it.key()) ? std::next(it) : seen_.erase(it);
    }
}
