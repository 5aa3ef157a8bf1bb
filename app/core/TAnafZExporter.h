#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

struct TAnafZExportProgress {
    int LastExtractedIndex = 0;  // files completed so far
    int Current = 0;             // 0-based position of the file being fetched
    int Total = 0;               // files in the run
    int ZNumber = 0;
    QString FilePath;
    bool IsCentralizator = false;  // the period file
};

enum TAnafZExportCompletedKind { ekSuccess = 0, ekCancelled = 1, ekFailed = 2 };

using TOnAnafZExportProgress = std::function<void(const TAnafZExportProgress&)>;
using TOnAnafZExportError = std::function<void(int ZNumber, const QString& message)>;
using TOnAnafZExportCompleted = std::function<void(TAnafZExportCompletedKind)>;

// Fetches the printer's ANAF files of a Z range on a pool thread: one
// "<serial>_Z<nnnn>.p7b" per Z report and, when asked, the period file
// "Perioada_raportare.p7b". Per-Z files are kept in a cache folder
// ("DailyXML") and never asked of the printer twice. DeviceLock is held for
// each file. The handlers run on the thread that owns the exporter (the GUI
// thread), through queued calls, in the order the run produced them.
class TAnafZExporter : public QObject {
    Q_OBJECT
  public:
    // How the run reaches the printer; by default TKastraCashRegister.
    struct Device {
        std::function<QString()> serialNumber;
        std::function<bool(const QString& path, int z, QString& error)> fetchZ;
        std::function<bool(const QString& path, int startZ, int stopZ, QString& error)> fetchPeriod;
    };
    static Device cashRegister();

    static inline const QString kPeriodFileName = QStringLiteral("Perioada_raportare.p7b");
    static inline const QString kCacheFolderName = QStringLiteral("DailyXML");

    // `cacheParent`: where "DailyXML" lives; empty: the current directory.
    TAnafZExporter(const QString& ABasePath, int AStartZ, int AStopZ, bool AIncludeCentralization,
                   Device device = cashRegister(), const QString& cacheParent = {},
                   QObject* parent = nullptr);
    // Asks a running task to stop and waits for it to leave its file.
    ~TAnafZExporter() override;

    static QString ZFileName(const QString& serial, int z);

    void Start();
    void Cancel() { FCancel = true; }
    bool IsRunning() const { return FRunning; }

    QString BasePath() const { return FBasePath; }
    int StartZ() const { return FStartZ; }
    int StopZ() const { return FStopZ; }

    TOnAnafZExportProgress OnProgress;
    TOnAnafZExportError OnError;
    TOnAnafZExportCompleted OnCompleted;

  private:
    void Run();
    bool FetchCached(const QString& path, int z, QString& error);
    void NotifyProgress(const TAnafZExportProgress& progress);
    void NotifyError(int z, const QString& message);
    void NotifyCompleted(TAnafZExportCompletedKind kind);

    QString FBasePath;
    int FStartZ;
    int FStopZ;
    bool FIncludeCentralization;
    Device FDevice;
    QString FCacheParent;
    std::atomic<bool> FCancel{false};
    std::atomic<bool> FRunning{false};
    std::mutex FDoneMutex;
    std::condition_variable FDone;
};
