#pragma once

#include <QHash>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/core/FileMasks.h"
#include "app/core/FileSettling.h"
#include "app/core/ScanAnswer.h"
#include "app/core/TLogLevel.h"
#include "intake/DiskCalls.h"
#include "intake/FolderClaim.h"
#include "intake/LeavingFiles.h"
#include "intake/OwedAnswers.h"
#include "intake/PrintedFileJournal.h"
#include "intake/StuckFiles.h"

// Toast request of the scan thread: (first line, title, body, severity,
// display time in ms); always called on the main thread.
using TToastProc = std::function<void(const QString& fileName, const QString& title,
                                      const QString& body, int severity, int displayMs)>;

// The worker that takes receipt files from the scan folder one at a time,
// prints each through the device library (IRP4) between two reads of the
// receipt and Z counters, moves it to BonOK or BonERR, writes the INI answer
// (BonANSWER) and the compatible answer (Raspuns), and keeps a time-stamped
// copy (Istoric). Both answers are on the disk before the file leaves the
// scan folder; a printed file whose answers cannot be written yet stays
// there, on record as printed, and is answered from the record (at a later
// pass or after a restart) without a second print. Errors the operator can fix at the printer leave
// the file in place and raise a toast; the file is retried after 5 s.
//
// Every receipt prints once: a file is taken only when complete (see
// FileSettling); the file in flight and the counters before it, and every
// printed file still in the scan folder, are kept in a record on disk
// (PrintedFileJournal), so that neither a lost answer of the printer nor a
// file that cannot be moved away leads to a second print, across a restart
// too.
//
// Constructed on the main thread, not started; the owner connects finished()
// (to deleteLater when it wants), starts it with QThread::LowPriority and
// stops it with requestInterruption() and wait(). Log lines and toasts are
// queued to the main thread through this object; the thread never waits for
// them, and those still queued when the object is destroyed are dropped.
class TFolderScanThread : public QThread {
    Q_OBJECT
  public:
    // The scan cannot start: a record of printed files was found damaged.
    // Its text leads with the stop of printing, as the scan's own stop does.
    class RecordDamaged : public std::runtime_error {
      public:
        explicit RecordDamaged(const std::string& why);
    };
    struct Options {
        // Where Raspuns and Istoric live; empty: the current directory.
        QString programFolder;
        // The masks text; unset: the ScanFileExtensions setting.
        std::optional<QString> fileExtensions;
        // Settling time of a receipt file in ms; unset: the ScanFileSettleMs
        // setting.
        std::optional<int> settleMs;
        // The record of printed files; empty: "BonuriTiparite.dat" in the
        // program folder.
        QString journalFile;
        // Time and who holds a file open; unset: the system's.
        std::optional<FileCompleteness::System> completeness;
        // The syncs, renames and removals of answers and receipt files;
        // null: the system's own.
        DiskCalls* diskCalls = nullptr;
    };

    // Throws std::runtime_error ("Could not create folder ...") when a folder
    // cannot be created, with the record's text when the record of printed
    // files cannot be read and written (a read that may pass excepted, one
    // the disk refused or a lock file that cannot be taken: the thread waits
    // for it, telling so) or when the library's record of
    // IRP4 was found damaged, with ScanFolderConflict's text
    // when the scan folder is one the thread writes into, and with
    // FolderClaim's text when another scan or watch holds the folder. The
    // claim lasts until run() ends or the object goes.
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
    // False when the file was passed over without a word to the printer
    // because it was printed already.
    bool ProcessOneFile(const QString& path);

    // Empty when the thread may scan `scanFolder`; otherwise why not: the
    // folder is one where the program writes its answers or history copies,
    // which the scan would then read back as receipts.
    static QString ScanFolderConflict(const QString& scanFolder, const QString& programFolder);

    // Creates the folder with its parents; throws std::runtime_error.
    static void EnsureFolder(const QString& folder);
    // A bare file name that cannot reach outside the folder it is put in.
    static bool IsSafeFileName(const QString& name);

  protected:
    void run() override;

  private:
    // Until the record of printed files passes its first check, which a read
    // that may pass failed: told every 5 s. False when the thread is to
    // stop, or the record turned out damaged or not to be kept.
    bool WaitForRecord();
    // The record's first check, into FRecordChecked; a warning it gives is
    // logged.
    void CheckRecord();
    // One walk of the folder; true when a file was taken up.
    bool ScanOnce();
    void EnsureFolders();
    void ClearPreviousResults(const QString& name);
    using FileIdentity = PrintedFileJournal::FileIdentity;
    using Counters = PrintedFileJournal::ReceiptCounters;
    enum class FlightOutcome { None, Proceed, Done };

    bool ClearPreviousResultsOrWait(const QString& name);
    void PostProcess(const QString& path, ScanAnswer answer,
                     const std::optional<FileIdentity>& file = std::nullopt);
    // The printer's serial number into FPrinter, read from the printer when
    // not known yet; false when it cannot be had.
    bool ReadPrinterSerial(QString& error);
    // True when a receipt's numbers are still owed (nothing else may print)
    // or were settled now.
    bool SettleOwedNumbers();
    FlightOutcome ResolveFlight(const QString& path, const std::optional<FileIdentity>& file);
    void AnswerPrinted(const QString& path, const FileIdentity& file, const Counters& after,
                       const QString& note);
    void SkipPrinted(const QString& path, const PrintedFileJournal::PrintedFile& printed);
    // Moves a printed file whose answers are on the disk to BonOK; true once
    // it left and the record forgot it.
    bool MovePrinted(const QString& path, const FileIdentity& file);
    // The answers of a file printed earlier, from what the record holds.
    static ScanAnswer RecordedAnswer(const PrintedFileJournal::PrintedFile& printed);
    // The file as the library's own record of IRP4 knows it, its numbers in
    // fixed point; nothing when there is no such record yet, or it does not
    // know the file; not read when it cannot be read (the file must then
    // wait, as for this scan's own record).
    PrintedFileJournal::Lookup LibraryPrinted(const FileIdentity& file);
    // What a look into record settled: a printed file answered (false, as
    // ProcessOneFile returns), one the record cannot tell about left to wait
    // (true); nothing when the file is not known there.
    std::optional<bool> SettledByRecord(const QString& path,
                                        const PrintedFileJournal::Lookup& lookup,
                                        PrintedFileJournal& record);
    // IRP4 printed nothing: its record knew the file as printed earlier.
    void AnswerPrintedEarlier(const QString& path, const std::optional<FileIdentity>& file,
                              const QString& libraryNote);
    // Settles what a scan that was killed left under private names.
    void SettleLeftovers();
    void WaitForPrinter(const QString& name, const QString& title, const QString& body);
    // A record of printed files took no write (error: its text): the file
    // waits, unprinted and unanswered, and is taken again after a while.
    void WaitForRecordWrite(const QString& name, const QString& error);
    void JournalFailed(const QString& name, bool ok);
    // Records a receipt printed now. A record that fails here is told as
    // such, and the print is remembered (FUnrecorded) for the flight it
    // leaves on the disk.
    void RecordPrint(const QString& name, const PrintedFileJournal::PrintedFile& printed,
                     bool endsFlight = true);
    // A record (why: its error) could not tell whether the file printed: it
    // stays, unprinted. A record found damaged stops the scan.
    void RefuseWhileRecordUnread(const QString& name, PrintedFileJournal& record, std::string why);
    bool HandleFixableError(const QString& name, const QString& error);
    // Moves the file only while `from` still names `file` (when given).
    // `copied`: set once a copy reached `to` though the source stayed; a
    // later try with it set copies no more.
    bool MoveReceiptFile(const QString& from, const QString& to, QString& error,
                         const std::optional<FileIdentity>& file = std::nullopt,
                         bool* copied = nullptr);
    // Whether `path` still names that very file, bytes and times unchanged.
    static bool StillTheFile(const QString& path, const FileIdentity& file);
    static bool AppendErrorLines(const std::filesystem::path& path,
                                 const std::optional<FileIdentity>& file, const QString& error,
                                 QString& reason);
    // The regular files directly in `folder`, by the bytes of their names.
    static QList<QByteArray> PlainFileNames(const QByteArray& folder);
    // Refuses a file whose name is not UTF-8; true when it was told now.
    bool RefuseNonTextName(const QByteArray& name);
    // Owes both answers of the file named `name` (its bytes) and writes what
    // is owed; true when this file's answers are on the disk. A refusal is
    // logged and raised as a toast, and the answer written on a later pass;
    // `held`, a printed file, stays in the scan folder until then.
    // keepExisting: an answer already there is that print's, and is kept.
    bool WriteAnswers(const QByteArray& name, const ScanAnswer& answer, bool printed,
                      const std::optional<OwedAnswers::HeldFile>& held = std::nullopt,
                      bool keepExisting = false);
    // Writes the answers still owed; a printed file whose answers are all on
    // the disk goes to BonOK. Returns whether `name`'s answers are written.
    bool WritePendingAnswers(const QByteArray& name = {}, bool printed = false);
    // A printed file moved to BonOK: the record forgets it once the move is
    // on the disk in both folders.
    void ForgetMoved(const QString& from, const QString& to, const FileIdentity& file);
    // The record forgets the moved files whose folders are synced now; a
    // sync that fails is told once and tried again later and later, or now
    // with `evenIfWaiting`.
    void ForgetLeft(bool evenIfWaiting = false);
    // A copy's bytes and name on the disk.
    bool SyncCopy(const QString& path);
    void WaitWhileFixable(int ms);
    void Log(const QString& text, TLogLevel level);
    void Toast(const QString& fileName, const QString& title, const QString& body,
               int severity = 2);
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
    FileSettling FSettling;
    FolderClaim FClaim;
    PrintedFileJournal FJournal;
    // Its first check passed.
    bool FRecordChecked = false;
    // A record was found damaged: the scan ends, and no file is taken.
    bool FRecordDamaged = false;
    // The library's own record of the files IRP4 printed, which knows those
    // another copy of the program printed from this folder, with their
    // numbers, when the record above does not.
    PrintedFileJournal FLibraryRecord;
    // The printer the record's entries of this pass belong to.
    std::string FPrinter;
    // Printed files left in the scan folder: kept from a second print in
    // this run even when the record on disk cannot be written, told to the
    // operator once, and moved again later and later while they stay.
    StuckFiles FStuck;
    // A receipt printed whose numbers the printer did not tell right after
    // the close: asked for on each pass before any other receipt, and after
    // kNumbersAttempts passes answered without them, saying so.
    static constexpr int kNumbersAttempts = 6;
    struct NumbersOwed {
        QString path;
        std::optional<FileIdentity> file;
        Counters before;
        QString note;
        int attempts = 0;
    };
    std::optional<NumbersOwed> FNumbersOwed;
    // A print answered whose record could not be written: the flight it
    // leaves is settled as that print, its confirmation never lost.
    struct Unrecorded {
        FileIdentity file;
        QString note;   // what its answer told
        QString error;  // the record's
    };
    std::optional<Unrecorded> FUnrecorded;
    // Receipts cancelled for a file still to print (by StuckKey): the
    // document numbers used up, and the last reason.
    struct CancelledReceipts {
        QStringList numbers;
        QString error;
    };
    QHash<QString, CancelledReceipts> FCancelled;
    // Names refused as not UTF-8 and told, while their file stays.
    QSet<QByteArray> FRefusedNames;
    DiskCalls& FCalls;
    // Answers a folder refused, or whose folder could not be synced, by the
    // receipt file's name, written on a later pass; a printed file waits for
    // its own.
    OwedAnswers FOwed;
    // Printed files moved to BonOK, forgotten by the record once the move
    // is on the disk.
    LeavingFiles FLeft;
};
