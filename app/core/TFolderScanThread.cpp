#include "app/core/TFolderScanThread.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>

#include "app/core/FixedPoint.h"
#include "app/core/KastraLibrary.h"
#include "app/core/Settings.h"
#include "app/core/TKastraCashRegister.h"
#include "receipts/PrintedReceiptNote.h"

namespace {

const QString kBonOK = QStringLiteral("BonOK");
const QString kBonERR = QStringLiteral("BonERR");
const QString kBonANSWER = QStringLiteral("BonANSWER");
const QString kRaspuns = QStringLiteral("Raspuns");
const QString kIstoric = QStringLiteral("Istoric");
const QString kJournalTitle = QStringLiteral("Evidența bonurilor tipărite");

QString demangledName(const std::type_info& type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : type.name());
}

std::filesystem::path fsPath(const QString& path) {
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

int settleSetting() {
    bool ok = false;
    const int ms = Settings::instance().GetSettingValue(Settings::kScanFileSettleMs).toInt(&ok);
    return ok && ms >= 0 ? ms : Settings::kDefaultScanFileSettleMs;
}

// The folder as the system finds it (links resolved) when it exists, else
// its clean absolute form.
QString comparablePath(const QString& folder) {
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// One printed file left in the scan folder: its place and its identity.
QString stuckKey(const PrintedFileJournal::FileIdentity& file) {
    return QStringLiteral("%1:%2:%3:%4:%5")
        .arg(QString::fromStdString(file.path))
        .arg(file.device)
        .arg(file.inode)
        .arg(file.size)
        .arg(file.modifiedNs);
}

bool existsOrLink(const QString& path) {
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Runs `call` later on the thread `owner` lives in (the main thread for the
// scan thread's own object); directly when there is no event loop at all.
// The call is posted to `owner`, not to the application: the callbacks
// capture their window, and a call still queued when the scan thread object
// is destroyed (the window closing, a test ending) is discarded with it
// instead of reaching a window that is gone.
template <class F>
void onMainThread(QObject* owner, F call) {
    if (QCoreApplication::instance() != nullptr) {
        QMetaObject::invokeMethod(owner, std::move(call), Qt::QueuedConnection);
    } else {
        call();
    }
}

}  // namespace

TFolderScanThread::TFolderScanThread(QRecursiveMutex& ACrit, unsigned AIntervalMs,
                                     const QString& AScanFolder, TLogProc AOnLog, QObject* parent)
    : TFolderScanThread(ACrit, AIntervalMs, AScanFolder, std::move(AOnLog), Options{}, parent) {}

TFolderScanThread::TFolderScanThread(QRecursiveMutex& ACrit, unsigned AIntervalMs,
                                     const QString& AScanFolder, TLogProc AOnLog,
                                     const Options& options, QObject* parent)
    : QThread(parent),
      FCrit(ACrit),
      FIntervalMs(AIntervalMs),
      FOnLog(std::move(AOnLog)),
      FScanFolder(QFileInfo(AScanFolder).absoluteFilePath()),
      FProgramFolder(options.programFolder.isEmpty() ? QDir::currentPath() : options.programFolder),
      FMasks(FileMasks::ParseMasks(options.fileExtensions.value_or(
          Settings::instance().GetSettingValue(Settings::kScanFileExtensions)))),
      FSettling(options.settleMs.value_or(settleSetting())),
      FJournal(fsPath(options.journalFile.isEmpty()
                          ? QDir(FProgramFolder).filePath(QStringLiteral("BonuriTiparite.dat"))
                          : options.journalFile)) {
    const QString conflict = ScanFolderConflict(FScanFolder, FProgramFolder);
    if (!conflict.isEmpty()) {
        throw std::runtime_error(conflict.toStdString());
    }
    if (FMasks.empty()) {
        Log(QStringLiteral(
                "No file masks configured in ScanFileExtensions; nothing will be processed."),
            llError);
    }
    EnsureFolders();
}

QString TFolderScanThread::ScanFolderConflict(const QString& scanFolder,
                                              const QString& programFolder) {
    // Only the folders the thread writes files into directly matter: the scan
    // takes the files at the top of its folder alone, so a scan folder above
    // Raspuns or Istoric (the program folder itself, say) reads none of them.
    const QString scan = comparablePath(scanFolder);
    for (const QString& sub : {kRaspuns, kIstoric}) {
        if (scan == comparablePath(QDir(programFolder).filePath(sub))) {
            return QStringLiteral(
                       "Folderul de scanat nu poate fi folderul în care programul scrie "
                       "răspunsurile (Raspuns) sau copiile bonurilor (Istoric): %1")
                .arg(QDir::toNativeSeparators(scanFolder));
        }
    }
    return {};
}

QString TFolderScanThread::scanPath(const QString& sub) const {
    return QDir(FScanFolder).filePath(sub);
}

QString TFolderScanThread::programPath(const QString& sub) const {
    return QDir(FProgramFolder).filePath(sub);
}

void TFolderScanThread::EnsureFolder(const QString& folder) {
    const std::filesystem::path path(QFile::encodeName(folder).toStdString());
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return;
    }
    std::filesystem::create_directories(path, error);
    if (error) {
        throw std::runtime_error(QStringLiteral("Could not create folder \"%1\": %2")
                                     .arg(folder, QString::fromLocal8Bit(error.message()))
                                     .toStdString());
    }
    if (!std::filesystem::is_directory(path, error)) {
        throw std::runtime_error(
            QStringLiteral("Could not create folder \"%1\".").arg(folder).toStdString());
    }
}

void TFolderScanThread::EnsureFolders() {
    EnsureFolder(FScanFolder);
    EnsureFolder(scanPath(kBonOK));
    EnsureFolder(scanPath(kBonERR));
    EnsureFolder(scanPath(kBonANSWER));
    EnsureFolder(programPath(kRaspuns));
    EnsureFolder(programPath(kIstoric));
}

bool TFolderScanThread::IsSafeFileName(const QString& name) {
    return !name.isEmpty() && name != QStringLiteral(".") && name != QStringLiteral("..") &&
           !name.contains(u'/') && !name.contains(QChar(0));
}

void TFolderScanThread::run() {
    try {
        while (!isInterruptionRequested()) {
            // Links are left alone: appending the error to a receipt file or
            // moving it must never reach a file outside the scan folder.
            QStringList names =
                QDir(FScanFolder).entryList(QDir::Files | QDir::NoSymLinks, QDir::NoSort);
            std::sort(names.begin(), names.end());
            QStringList paths;
            for (const QString& name : names) {
                paths << scanPath(name);
            }
            FSettling.KeepOnly(paths);
            bool processed = false;
            for (const QString& path : paths) {
                if (isInterruptionRequested()) {
                    return;
                }
                // A file still being written waits, and the files after it go
                // on meanwhile.
                if (!FMasks.MatchesAnyMask(QFileInfo(path).fileName()) ||
                    !FSettling.IsComplete(path)) {
                    continue;
                }
                if (ProcessOneFile(path)) {
                    processed = true;
                    break;
                }
            }
            if (FFixable) {
                WaitWhileFixable(5000);
            }
            if (!processed) {
                msleep(FIntervalMs);
            }
        }
    } catch (const std::exception& error) {
        Log(QStringLiteral("Thread crashed: ") + demangledName(typeid(error)) +
                QStringLiteral(": ") + QString::fromUtf8(error.what()),
            llError);
    }
}

void TFolderScanThread::WaitWhileFixable(int ms) {
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        if (isInterruptionRequested()) {
            return;
        }
        msleep(25);
    }
}

void TFolderScanThread::ClearPreviousResults(const QString& name) {
    const QString previous[] = {scanPath(kBonOK), scanPath(kBonERR), scanPath(kBonANSWER),
                                programPath(kRaspuns)};
    for (const QString& folder : previous) {
        const QString path = QDir(folder).filePath(name);
        QFile file(path);
        if (existsOrLink(path) && !file.remove()) {
            throw std::runtime_error(QStringLiteral("Cannot delete file \"%1\": %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
        }
    }
}

bool TFolderScanThread::ClearPreviousResultsOrWait(const QString& name) {
    try {
        ClearPreviousResults(name);
        return true;
    } catch (const std::exception& error) {
        // An old answer left under this name would be read as the answer to
        // the new file: the file waits until the old one can go.
        const QString text = QString::fromUtf8(error.what());
        Log(name + QStringLiteral(": ") + text, llError);
        Toast(name, QStringLiteral("Răspunsul vechi nu poate fi șters"), text);
        FFixable = true;
        return false;
    }
}

bool TFolderScanThread::ProcessOneFile(const QString& path) {
    FFixable = false;
    const QString name = QFileInfo(path).fileName();
    if (!IsSafeFileName(name)) {
        Log(QStringLiteral("Ignored file with an unusable name: ") + path, llError);
        return true;
    }

    // Who the file is, read before anything is printed: what is recorded
    // about a print is tied to these bytes under this identity.
    std::string identityError;
    const std::optional<FileIdentity> file =
        PrintedFileJournal::fingerprint(fsPath(path), identityError);
    if (file) {
        const auto stuck = FStuck.constFind(stuckKey(*file));
        if (stuck != FStuck.constEnd()) {
            SkipPrinted(path, *stuck);
            return false;
        }
        if (const auto printed = FJournal.findPrinted(*file)) {
            SkipPrinted(path, *printed);
            return false;
        }
        JournalFailed(name, FJournal.lastError().empty());
    }
    FSkipTold.remove(path);
    switch (ResolveFlight(path, file)) {
        case FlightOutcome::Done:
            return true;
        case FlightOutcome::None:
        case FlightOutcome::Proceed:
            break;
    }
    if (!ClearPreviousResultsOrWait(name)) {
        return true;
    }

    ScanAnswer answer;
    qint64 a1 = 0, b1 = 0, a2 = 0, b2 = 0, c = 0;
    bool read1 = false, read2 = false, receiptOpen = false, openKnown = false;
    QString error2;
    {
        QMutexLocker locker(&FCrit);
        read1 = TKastraCashRegister::GetLastReceiptAndZNumber(a1, b1, c, answer.Error);
        if (read1) {
            if (file) {
                JournalFailed(name, FJournal.beginFlight({*file, {a1, b1, c}, ""}));
            }
            const std::wstring widePath = path.toStdWString();
            const char* error = nullptr;
            const char* ascii = nullptr;
            const char* hex = nullptr;
            const char* info = nullptr;
            answer.Success =
                KastraLibrary::instance().IRP4(widePath.c_str(), &error, &ascii, &hex, &info);
            answer.Error =
                ScanAnswer::TrimBlanksAndBreaks(TKastraCashRegister::TextFromLibrary(error));
            if (answer.Success && info != nullptr) {
                // The library settled a lost confirmation itself, or knew the
                // file as printed: its answers say so, and so do ours.
                answer.Note =
                    TKastraCashRegister::TextFromLibrary(PrintedReceiptNote::findIn(info).c_str());
            }
        }
        if (answer.Success) {
            answer.Error.clear();
            read2 = TKastraCashRegister::GetLastReceiptAndZNumber(a2, b2, c, error2);
        } else if (read1) {
            // A failure may come after the printer closed the receipt (its
            // answer lost on the line): ask the printer what it did.
            qint64 z = c;
            read2 = TKastraCashRegister::GetLastReceiptAndZNumber(a2, b2, z, error2);
            if (read2 && b2 == b1) {
                openKnown = TKastraCashRegister::FiscalReceiptOpen(receiptOpen, error2);
            }
            if (read2) {
                c = z;
            }
        }
    }

    if (!answer.Success && read1) {
        if (!read2 || (b2 == b1 && !openKnown)) {
            // The printer does not answer: what it did with the receipt is
            // learnt when it does (the flight stays recorded); until then
            // the file is neither printed again nor answered.
            WaitForPrinter(name, QStringLiteral("Casa de marcat nu răspunde"),
                           QStringLiteral("Bonul fișierului nu este retipărit până nu se află de "
                                          "la casa de marcat dacă a fost tipărit. ") +
                               answer.Error + QStringLiteral(" ") + error2);
            return true;
        }
        if (b2 > b1 && file) {
            AnswerPrinted(path, *file, {a2, b2, c},
                          QStringLiteral("Casa de marcat a inchis bonul fiscal, desi procesarea "
                                         "a raportat: ") +
                              answer.Error);
            return true;
        }
        if (b2 > b1) {
            answer.Success = true;
            answer.Error.clear();
            answer.NewReceipt = true;
            answer.A = a2;
            answer.B = b2;
            answer.C = c + FixedPoint::kScale;
            answer.Note = QStringLiteral("Casa de marcat a inchis bonul fiscal");
            PostProcess(path, std::move(answer));
            return true;
        }
        if (receiptOpen) {
            // The flight stays: the next attempt hands the file to the
            // library again, whose usual closing of a receipt left open
            // counts it as this file's (a payment started) or cancels it
            // and prints the file anew.
            if (!HandleFixableError(name, answer.Error)) {
                WaitForPrinter(name, QStringLiteral("Bon fiscal rămas deschis"),
                               QStringLiteral("Casa de marcat a rămas cu bonul acestui fișier "
                                              "deschis. La următoarea încercare bonul este "
                                              "încheiat sau anulat; fișierul nu se tipărește de "
                                              "două ori. ") +
                                   answer.Error);
            }
            FFixable = true;
            return true;
        }
        // Cancelled or never opened: nothing was printed.
        JournalFailed(name, FJournal.endFlight(""));
    }

    // A receipt left open by this file and closed now by the library's usual
    // closing takes no new number, but counts as a fiscal receipt.
    answer.NewReceipt = read1 && read2 && (a1 != a2 || b2 > b1);
    if (answer.Success && file) {
        JournalFailed(name, FJournal.markPrinted({*file, {a2, b2, c}, answer.Note.toStdString(), "", true}));
    }
    if (!answer.Success && HandleFixableError(name, answer.Error)) {
        FFixable = true;
        return true;
    }
    answer.A = answer.Success ? a2 : a1;
    answer.B = answer.Success ? b2 : b1;
    answer.C = answer.NewReceipt ? c + FixedPoint::kScale : c;
    PostProcess(path, std::move(answer), file);
    return true;
}

TFolderScanThread::FlightOutcome TFolderScanThread::ResolveFlight(
    const QString& path, const std::optional<FileIdentity>& file) {
    const std::optional<PrintedFileJournal::Flight> flight = FJournal.flight("");
    if (!flight) {
        return FlightOutcome::None;
    }
    const QString name = QFileInfo(path).fileName();
    // The flight's file, when it is still where it was and unchanged: its
    // outcome is settled first, before any other receipt.
    const QString flightPath = QFile::decodeName(QByteArray::fromStdString(flight->file.path));
    std::optional<FileIdentity> flightFile;
    if (file && flight->file.sameFile(*file)) {
        flightFile = file;
    } else if (QFileInfo(flightPath).absolutePath() == FScanFolder) {
        std::string ignored;
        flightFile = PrintedFileJournal::fingerprint(flight->file.path, ignored);
        if (flightFile && !flight->file.sameFile(*flightFile)) {
            flightFile.reset();
        }
    }

    qint64 a = 0, b = 0, z = flight->before.lastZ;
    bool open = false;
    bool openKnown = false;
    QString error;
    bool read = false;
    {
        QMutexLocker locker(&FCrit);
        read = TKastraCashRegister::GetLastReceiptAndZNumber(a, b, z, error);
        if (read && b <= flight->before.totalReceipts) {
            openKnown = TKastraCashRegister::FiscalReceiptOpen(open, error);
        }
    }
    if (!read || (b <= flight->before.totalReceipts && !openKnown)) {
        WaitForPrinter(flightFile ? QFileInfo(flightPath).fileName() : name,
                       QStringLiteral("Casa de marcat nu răspunde"),
                       QStringLiteral("Nu se tipărește niciun bon până nu se află de la casa de "
                                      "marcat dacă bonul anterior a fost tipărit. ") +
                           error);
        return FlightOutcome::Done;
    }
    if (b > flight->before.totalReceipts) {
        const QString note =
            QStringLiteral("Casa de marcat a inchis bonul fiscal; confirmarea ei s-a pierdut");
        if (flightFile) {
            AnswerPrinted(flightPath, *flightFile, {a, b, z}, note);
            return FlightOutcome::Done;
        }
        // The file went meanwhile (its point of sale took it back): only
        // the log can tell.
        Log(QStringLiteral("%1: %2 (NRBON=%3)")
                .arg(QFileInfo(flightPath).fileName(), note, FixedPoint::formatShortest(a)),
            llWarning);
        JournalFailed(name, FJournal.endFlight(""));
        return FlightOutcome::Proceed;
    }
    if (open) {
        // Left open: the library's usual closing of a previous receipt
        // settles it before the next receipt, and keeps the file it belongs
        // to from printing twice.
        return FlightOutcome::Proceed;
    }
    // Cancelled, or never opened: the file prints anew.
    JournalFailed(name, FJournal.endFlight(""));
    return FlightOutcome::Proceed;
}

void TFolderScanThread::AnswerPrinted(const QString& path, const FileIdentity& file,
                                      const Counters& after, const QString& note) {
    const QString name = QFileInfo(path).fileName();
    JournalFailed(name, FJournal.markPrinted({file, after, note.toStdString(), "", true}));
    Log(name + QStringLiteral(": ") + note, llWarning);
    if (!ClearPreviousResultsOrWait(name)) {
        return;  // recorded as printed: the answers follow when they can
    }
    ScanAnswer answer;
    answer.Success = true;
    answer.NewReceipt = true;
    answer.A = after.lastReceipt;
    answer.B = after.totalReceipts;
    answer.C = after.lastZ + FixedPoint::kScale;
    answer.Note = note;
    PostProcess(path, std::move(answer), file);
}

void TFolderScanThread::SkipPrinted(const QString& path,
                                    const PrintedFileJournal::PrintedFile& printed) {
    const QString name = QFileInfo(path).fileName();
    if (!FSkipTold.contains(path)) {
        FSkipTold.insert(path);
        Log(QStringLiteral("%1: bonul a fost deja tipărit (NRBON=%2); fișierul nu se tipărește "
                           "din nou")
                .arg(name, FixedPoint::formatShortest(printed.after.lastReceipt)),
            llWarning);
        Toast(name, QStringLiteral("Bon deja tipărit"),
              QStringLiteral("Fișierul a fost tipărit, dar nu a putut fi mutat din folderul de "
                             "scanare. Nu se tipărește din nou."),
              1);
        // The point of sale still has its file here and waits for an answer:
        // the answers it lacks are written again, from what was recorded.
        ScanAnswer answer;
        answer.Success = true;
        answer.NewReceipt = printed.after.lastReceipt != 0;
        answer.A = printed.after.lastReceipt;
        answer.B = printed.after.totalReceipts;
        answer.C = printed.after.lastZ + (answer.NewReceipt ? FixedPoint::kScale : 0);
        answer.Note = QString::fromStdString(printed.note);
        answer.DeviceSerial = TKastraCashRegister::GetSerialNumber();
        WriteAnswerOrTell(scanPath(kBonANSWER), name, answer.BuildIniAnswer(), true, true);
        WriteAnswerOrTell(programPath(kRaspuns), name, answer.BuildCompatibleAnswer(), true, true);
    }
    // Once the folder is mended the file goes where it belongs.
    try {
        EnsureFolders();
    } catch (const std::exception&) {
        return;
    }
    QString ignored;
    if (MoveReceiptFile(path, QDir(scanPath(kBonOK)).filePath(name), ignored)) {
        FJournal.forget(printed.file);
        FStuck.remove(stuckKey(printed.file));
        FSkipTold.remove(path);
        Log(name + QStringLiteral(": mutat în BonOK"), llOK);
    }
}

void TFolderScanThread::WaitForPrinter(const QString& name, const QString& title,
                                       const QString& body) {
    Log(name + QStringLiteral(": ") + title, llWarning);
    Toast(name, title, body.trimmed());
    FFixable = true;
}

void TFolderScanThread::JournalFailed(const QString& name, bool ok) {
    if (!ok) {
        Log(QStringLiteral("%1: %2: %3")
                .arg(name, kJournalTitle, QString::fromStdString(FJournal.lastError())),
            llError);
    }
}

bool TFolderScanThread::HandleFixableError(const QString& name, const QString& error) {
    if (ScanAnswer::TrimBlanksAndBreaks(error).isEmpty()) {
        return false;
    }
    CashRegisterErrorRegistry::Pattern pattern;
    if (!TKastraCashRegister::UserFixableError(error, pattern)) {
        return false;
    }
    Toast(name, pattern->ErrorTitle, pattern->ErrorDescription);
    return true;
}

void TFolderScanThread::PostProcess(const QString& path, ScanAnswer answer,
                                    const std::optional<FileIdentity>& file) {
    try {
        EnsureFolders();
    } catch (const std::exception& error) {
        // A folder replaced by a plain file, say: the steps below each tell
        // what they could not do; the thread goes on.
        Log(QString::fromUtf8(error.what()), llError);
    }
    const QString name = QFileInfo(path).fileName();
    const QString destination = QDir(scanPath(answer.Success ? kBonOK : kBonERR)).filePath(name);

    if (!answer.Success) {
        if (answer.Error.isEmpty()) {
            answer.Error = QStringLiteral("Processing failed (no error text returned).");
        }
        Toast(name, QStringLiteral("Eroare"), answer.Error);
        QFile receipt(path);
        const QByteArray comment =
            ("\r\n" + ScanAnswer::ErrorAsCommentLines(answer.Error)).toUtf8();
        if (!receipt.open(QIODevice::WriteOnly | QIODevice::Append) ||
            receipt.write(comment) != comment.size()) {
            Log(QStringLiteral("Append error info failed for ") + path + QStringLiteral(": ") +
                    receipt.errorString(),
                llWarning);
        }
    }

    QString moveError;
    const bool moved = MoveReceiptFile(path, destination, moveError);
    if (!moved) {
        Log(QStringLiteral("Move failed %1 → %2: %3").arg(path, destination, moveError), llError);
        if (!answer.Success) {
            return;
        }
        // Printed: the file stays, recorded as printed, and is answered.
        if (file) {
            FStuck.insert(
                stuckKey(*file),
                {*file,
                 {answer.A, answer.B, answer.C - (answer.NewReceipt ? FixedPoint::kScale : 0)},
                 answer.Note.toStdString(), "", true});
            FSkipTold.insert(path);
        }
        Toast(name, QStringLiteral("Fișierul nu a putut fi mutat"),
              QStringLiteral("Bonul a fost tipărit; fișierul rămâne în folderul de scanare și nu "
                             "se tipărește din nou. ") +
                  moveError);
    } else if (file) {
        FJournal.forget(*file);
    }

    answer.DeviceSerial = TKastraCashRegister::GetSerialNumber();
    WriteAnswerOrTell(scanPath(kBonANSWER), name, answer.BuildIniAnswer(), false, answer.Success);
    WriteAnswerOrTell(programPath(kRaspuns), name, answer.BuildCompatibleAnswer(), false,
                      answer.Success);
    const QString history = ScanAnswer::HistoryPath(programPath(kIstoric), name);
    QFile copy(moved ? destination : path);
    if (!copy.copy(history)) {
        Log(QStringLiteral("Istoric copy failed for ") + copy.fileName() + QStringLiteral(": ") +
                copy.errorString(),
            llError);
    }

    if (answer.Success) {
        Log(name, llOK);
    } else {
        Log(QStringLiteral("%1%2(%3)").arg(name, QStringLiteral("\r\n"), answer.Error), llError);
    }
}

void TFolderScanThread::WriteAnswerOrTell(const QString& folder, const QString& name,
                                          const QString& text, bool onlyWhenMissing, bool printed) {
    const bool ini = folder == scanPath(kBonANSWER);
    if (onlyWhenMissing && existsOrLink(QDir(folder).filePath(name))) {
        return;
    }
    try {
        WriteAnswer(folder, name, text);
    } catch (const std::exception& error) {
        const QString reason = QString::fromUtf8(error.what());
        Log((ini ? QStringLiteral("WriteRaspunsFile failed for Orvel")
                 : QStringLiteral("WriteRaspunsFile failed for Compatible ")) +
                name + QStringLiteral(": ") + reason,
            llError);
        // The point of sale waits for this answer and would send the receipt
        // again: the operator must know.
        Toast(name, QStringLiteral("Răspunsul nu a putut fi scris"),
              (printed ? QStringLiteral("Bonul a fost tipărit, dar răspunsul din ")
                       : QStringLiteral("Răspunsul din ")) +
                  QDir::toNativeSeparators(folder) + QStringLiteral(" nu a putut fi scris: ") +
                  reason);
    }
}

bool TFolderScanThread::MoveReceiptFile(const QString& from, const QString& to, QString& error) {
    QFile source(from);
    if (source.rename(to)) {
        return true;
    }
    if (existsOrLink(to)) {
        QFile::remove(to);
    }
    if (!source.copy(to)) {
        error = source.errorString();
        return false;
    }
    if (!QFile::remove(from)) {
        error = QStringLiteral("Cannot remove %1 from the scan folder").arg(from);
        return false;
    }
    return true;
}

void TFolderScanThread::WriteAnswer(const QString& folder, const QString& name,
                                    const QString& text) {
    const QString target = QDir(folder).filePath(name);
    const QString temporary = target + QStringLiteral(".tmp");
    // A fresh file: never write through a link left under the temporary name.
    if (existsOrLink(temporary)) {
        QFile::remove(temporary);
    }
    QFile file(temporary);
    const QByteArray bytes = ScanAnswer::ToAscii(text);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) ||
        file.write(bytes) != bytes.size() || !file.flush()) {
        throw std::runtime_error(file.errorString().toStdString());
    }
    file.close();
    if (existsOrLink(target) && !QFile::remove(target)) {
        throw std::runtime_error(
            QStringLiteral("Cannot delete file \"%1\"").arg(target).toStdString());
    }
    if (!QFile::rename(temporary, target)) {
        throw std::runtime_error(
            QStringLiteral("Cannot rename \"%1\" to \"%2\"").arg(temporary, target).toStdString());
    }
}

void TFolderScanThread::Log(const QString& text, TLogLevel level) {
    if (!FOnLog) {
        return;
    }
    onMainThread(this, [onLog = FOnLog, text, level] { onLog(text, level); });
}

void TFolderScanThread::Toast(const QString& fileName, const QString& title, const QString& body,
                              int severity) {
    if (!FOnToast) {
        return;
    }
    onMainThread(this,
                 [onToast = FOnToast, fileName, title, body, severity, ms = ToastDisplayTimeOut] {
                     onToast(fileName, title, body, severity, ms);
                 });
}
