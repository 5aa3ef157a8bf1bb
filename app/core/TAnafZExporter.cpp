/*
 * Exports one file per Z report in a range, plus an optional period file, into a base folder on a
 * thread-pool thread. Per-Z files come from a cache folder when present; otherwise they are
 * fetched through the injected Device and then cached. Start launches Run; Run reports progress,
 * errors and completion through queued calls that invoke the public handlers on the exporter's
 * thread. The destructor waits for a running task, so a task never outlives the object it uses.
 */
#include "app/core/TAnafZExporter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutexLocker>
#include <QThreadPool>

#include "app/core/DeviceLock.h"
#include "app/core/TKastraCashRegister.h"

namespace {

// QFile::copy never overwrites; both copies here must.
bool copyOver(const QString& from, const QString& to, QString& error) {
    // An existing target is removed first; if that fails, the copy is not attempted and the error
    // names the target.
    if (QFile::exists(to) && !QFile::remove(to)) {
        error = QStringLiteral("Cannot replace %1").arg(to);
        return false;
    }
    QFile source(from);
    if (!source.copy(to)) {
        error = QStringLiteral("Copy %1 → %2 failed: %3").arg(from, to, source.errorString());
        return false;
    }
    return true;
}

}  // namespace

TAnafZExporter::Device TAnafZExporter::cashRegister() {
    // Binds the three TKastraCashRegister statics, so the default device goes to the real printer.
    return Device{&TKastraCashRegister::GetSerialNumber, &TKastraCashRegister::GetXMLForZNumber,
                  &TKastraCashRegister::GetXMLCentralizatorForZNumbers};
}

TAnafZExporter::TAnafZExporter(const QString& ABasePath, int AStartZ, int AStopZ,
                               bool AIncludeCentralization, Device device,
                               const QString& cacheParent, QObject* parent)
    : QObject(parent),
      FBasePath(ABasePath),
      FStartZ(AStartZ),
      FStopZ(AStopZ),
      FIncludeCentralization(AIncludeCentralization),
      FDevice(std::move(device)),
      FCacheParent(cacheParent) {}

TAnafZExporter::~TAnafZExporter() {
    // Cancel is raised before waiting, so a running loop stops at its next file boundary instead
    // of finishing the range.
    FCancel = true;
    std::unique_lock lock(FDoneMutex);
    FDone.wait(lock, [this] { return !FRunning; });
}

// Examples: serial "S" with z=7 gives "S_Z0007.p7b", z=12345 gives "S_Z12345.p7b", and z=-7 gives
// "S_Z-0007.p7b".
QString TAnafZExporter::ZFileName(const QString& serial, int z) {
    // At least four digits, more when the number is larger; a minus sign
    // comes in front of the four, as a printf-style precision puts it.
    const QString digits = QStringLiteral("%1").arg(qAbs(qint64(z)), 4, 10, QLatin1Char('0'));
    const QString number = z < 0 ? QLatin1Char('-') + digits : digits;
    return serial + QStringLiteral("_Z") + number + QStringLiteral(".p7b");
}

void TAnafZExporter::Start() {
    // A second Start while a task runs is ignored.
    if (FRunning) {
        return;
    }
    FCancel = false;
    FRunning = true;
    QThreadPool::globalInstance()->start([this] {
        Run();
        // FRunning is cleared under the mutex the destructor waits on, so its predicate check
        // cannot miss the notification.
        std::lock_guard lock(FDoneMutex);
        FRunning = false;
        FDone.notify_all();
    });
}

void TAnafZExporter::Run() {
    const int count = FStopZ - FStartZ + 1;
    // A stop one below the start gives count 0, which still runs, fetching nothing or only the
    // period file.
    if (count < 0) {
        NotifyError(0, QStringLiteral("Invalid Z range."));
        NotifyCompleted(ekFailed);
        return;
    }
    TAnafZExportProgress progress;
    progress.Total = FIncludeCentralization ? count + 1 : count;
    // The period file takes one extra iteration past the last Z. Example: Z 5..7 with
    // centralization gives Total 4, and z=8 selects the period file.
    const int last = FIncludeCentralization ? FStopZ + 1 : FStopZ;
    const QString serial = FDevice.serialNumber ? FDevice.serialNumber() : QString();
    int n = 0;
    for (int z = FStartZ; z <= last; ++z) {
        // Cancellation is only checked between files; a fetch in progress runs to its end.
        if (FCancel) {
            NotifyCompleted(ekCancelled);
            return;
        }
        const bool isPeriod = z > FStopZ;
        ++n;
        const QString path =
            QDir(FBasePath).filePath(isPeriod ? kPeriodFileName : ZFileName(serial, z));
        progress.IsCentralizator = isPeriod;
        progress.Current = n - 1;
        progress.ZNumber = z;
        progress.FilePath = path;
        // Progress is posted twice per file: before the fetch with Current=n-1, and after it with
        // LastExtractedIndex=n.
        NotifyProgress(progress);
        QString error;
        bool ok = false;
        {
            // The device lock covers the whole fetch, including the cache copies, so no other
            // printer call runs in between.
            QMutexLocker locker(&DeviceLock::instance());
            ok = isPeriod ? FDevice.fetchPeriod(path, FStartZ, FStopZ, error)
                          : FetchCached(path, z, error);
        }
        if (!ok) {
            NotifyError(z, error);
            NotifyCompleted(ekFailed);
            return;
        }
        progress.LastExtractedIndex = n;
        NotifyProgress(progress);
    }
    NotifyCompleted(ekSuccess);
}

bool TAnafZExporter::FetchCached(const QString& path, int z, QString& error) {
    // An empty cache parent means the process's current directory, resolved at each fetch.
    const QDir parent(FCacheParent.isEmpty() ? QDir::currentPath() : FCacheParent);
    const QString cacheFolder = parent.filePath(kCacheFolderName);
    if (!QFileInfo(cacheFolder).isDir() && !parent.mkdir(kCacheFolderName)) {
        error = QStringLiteral("Could not create folder \"%1\".").arg(cacheFolder);
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    const QString cacheFile = QDir(cacheFolder).filePath(name);
    // The cache is keyed by file name alone, which carries the serial and the Z number. A hit
    // never touches the device.
    if (QFileInfo::exists(cacheFile)) {
        return copyOver(cacheFile, path, error);
    }
    // The cache is only written after a successful device fetch; a failed cache copy still fails
    // the file.
    return FDevice.fetchZ(path, z, error) && copyOver(path, cacheFile, error);
}

void TAnafZExporter::NotifyProgress(const TAnafZExportProgress& progress) {
    // The handler is looked up when the queued call runs, not when it is posted, and the progress
    // is captured as a snapshot.
    QMetaObject::invokeMethod(
        this,
        [this, progress] {
            if (OnProgress) {
                OnProgress(progress);
            }
        },
        Qt::QueuedConnection);
}

void TAnafZExporter::NotifyError(int z, const QString& message) {
    QMetaObject::invokeMethod(
        this,
        [this, z, message] {
            if (OnError) {
                OnError(z, message);
            }
        },
        Qt::QueuedConnection);
}

void TAnafZExporter::NotifyCompleted(TAnafZExportCompletedKind kind) {
    QMetaObject::invokeMethod(
        this,
        [this, kind] {
            if (OnCompleted) {
                OnCompleted(kind);
            }
        },
        Qt::QueuedConnection);
}
