#pragma once

#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <optional>

#include "app/core/FileMasks.h"
#include "app/core/ScanAnswer.h"
#include "app/core/TLogLevel.h"

// Toast request of the scan thread: (first line, title, body, severity,
// display time in ms); always called on the main thread.
using TToastProc = std::function<void(const QString& fileName, const QString& title,
                                      const QString& body, int severity, int displayMs)>;

// The worker that takes receipt files from the scan folder one at a time,
// prints each through the device library (IRP4) between two reads of the
// receipt and Z counters, moves it to BonOK or BonERR, writes the INI answer
// (BonANSWER) and the compatible answer (Raspuns), and keeps a time-stamped
// copy (Istoric). Errors the operator can fix at the printer leave the file in
// place and raise a toast; the file is retried after 5 s.
//
// Constructed on the main thread, not started; the owner connects finished()
// (to deleteLater when it wants), starts it with QThread::LowPriority and
// stops it with requestInterruption() and wait(). Log lines and toasts are
// queued to the main thread through this object; the thread never waits for
// them, and those still queued when the object is destroyed are dropped.
class TFolderScanThread : public QThread {
    Q_OBJECT
  public:
    struct Options {
        // Where Raspuns and Istoric live; empty: the current directory.
        QString programFolder;
        // The masks text; unset: the ScanFileExtensions setting.
        std::optional<QString> fileExtensions;
    };

    // Throws std::runtime_error ("Could not create folder ...") when a folder
    // cannot be created.
    TFolderScanThread(QRecursiveMutex& ACrit, unsigned AIntervalMs, const QString& AScanFolder,
                      TLogProc AOnLog, QObject* parent = nullptr);
    TFolderScanThread(QRecursiveMutex& ACrit, unsigned AIntervalMs, const QString& AScanFolder,
                      TLogProc AOnLog, const Options& options, QObject* parent = nullptr);

    QString ScanFolder() const { return FScanFolder; }
    const QStringList& Patterns() const { return FMasks.masks(); }
    // Set before start().
    void SetOnToast(TToastProc onToast) { FOnToast = std::move(onToast); }
    bool WeAreInFixableError() const { return FFixable; }

    int ToastDisplayTimeOut = 5000;

    // One receipt file, start to end (the thread calls it; tests may too).
    void ProcessOneFile(const QString& path);

    // Creates the folder with its parents; throws std::runtime_error.
    static void EnsureFolder(const QString& folder);
    // A bare file name that cannot reach outside the folder it is put in.
    static bool IsSafeFileName(const QString& name);

  protected:
    void run() override;

  private:
    void EnsureFolders();
    void ClearPreviousResults(const QString& name);
    void PostProcess(const QString& path, ScanAnswer answer);
    bool HandleFixableError(const QString& name, const QString& error);
    bool MoveReceiptFile(const QString& from, const QString& to, QString& error);
    void WriteAnswer(const QString& folder, const QString& name, const QString& text);
    void WaitWhileFixable(int ms);
    void Log(const QString& text, TLogLevel level);
    void Toast(const QString& fileName, const QString& title, const QString& body);
    QString programPath(const QString& sub) const;
    QString scanPath(const QString& sub) const;

    QRecursiveMutex& FCrit;
    unsigned FIntervalMs;
    TLogProc FOnLog;
    TToastProc FOnToast;
    QString FScanFolder;
    QString FProgramFolder;
    FileMasks FMasks;
    std::atomic<bool> FFixable{false};
    // Receipt files printed but not removable from the scan folder.
    QSet<QString> FStuck;
};
