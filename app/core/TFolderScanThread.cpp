#include "app/core/TFolderScanThread.h"

#include <cxxabi.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <typeinfo>
#include <vector>

#include "app/core/FixedPoint.h"
#include "app/core/KastraLibrary.h"
#include "app/core/Settings.h"
#include "app/core/TKastraCashRegister.h"
#include "intake/NamedFileRemoval.h"
#include "intake/PrintedReceiptNote.h"
#include "intake/ReceiptFile.h"
#include "intake/Utf8Char.h"
#include "intake/WholeFileWriter.h"

namespace {

const QString kBonOK = QStringLiteral("BonOK");
const QString kBonERR = QStringLiteral("BonERR");
const QString kBonANSWER = QStringLiteral("BonANSWER");
const QString kRaspuns = QStringLiteral("Raspuns");
const QString kIstoric = QStringLiteral("Istoric");
const QString kJournalTitle = QStringLiteral("Evidența bonurilor tipărite");
const QString kPrinterSilent = QStringLiteral("Casa de marcat nu răspunde");
// A printed receipt whose numbers the printer has not told yet.
const QString kNumbersAwaited = QStringLiteral(
    "Bonul a fost tipărit; răspunsul se scrie când casa de marcat spune numărul bonului. ");
const QString kPrintUnrecorded = QStringLiteral(
    "Bonul a fost tipărit, dar evidența bonurilor tipărite nu l-a putut înregistra: ");
const QString kLibraryRecordFailed =
    QStringLiteral("Bonul a fost tipărit, dar registrul bibliotecii nu l-a putut înregistra: ");
// Stops processing: the record was found damaged.
const QString kStopped = QStringLiteral("Printarea s-a oprit: ");
const QString kNumbersMissing = QStringLiteral(
    "Bonul a fost tiparit, dar casa de marcat nu a comunicat numerele lui (NRBON, NRDOC)");

// The lines of a print's info by which the library tells that its record
// could not be read as it recorded the print; empty when none does.
QString libraryRecordFailure(const char* info) {
    QStringList failures;
    const QLatin1String unreadable(PrintedFileJournal::kUnreadable.data(),
                                   static_cast<qsizetype>(PrintedFileJournal::kUnreadable.size()));
    for (const QString& line : TKastraCashRegister::TextFromLibrary(info).split(u'\n')) {
        if (line.trimmed().startsWith(unreadable)) {
            failures << line.trimmed();
        }
    }
    return failures.join(QStringLiteral(" "));
}

// The record's text, with the way on when its reads have failed for
// minutes.
QString withReadAdvice(const std::string& why, const PrintedFileJournal& record) {
    QString text = QString::fromStdString(why);
    if (!record.readFailsLong()) {
        return text;
    }
    if (text.endsWith(u'.')) {
        text.chop(1);
    }
    return text +
           QStringLiteral(
               "; dacă eroarea nu trece, opriți aplicația și orice program care folosește "
               "biblioteca, apoi rulați: scripts/rescue-record ") +
           QFile::decodeName(QByteArray::fromStdString(record.databaseFile().string()));
}

// A text of the library without its lead, which says in plain words what
// the application's own lead says ("Bonul nu a fost tiparit: registrul ...
// nu poate spune daca fisierul a fost deja tiparit. "): its detail alone.
std::string withoutLibraryLead(const std::string& why) {
    const std::size_t tell = why.find(PrintedFileJournal::kCannotTell);
    if (tell == std::string::npos) {
        return why;
    }
    const std::size_t before = why.rfind(". ", tell);
    const std::size_t start = before == std::string::npos ? 0 : before + 2;
    std::size_t end = tell + PrintedFileJournal::kCannotTell.size();
    if (end < why.size() && why[end] == '.') {
        ++end;
    }
    while (end < why.size() && why[end] == ' ') {
        ++end;
    }
    return why.substr(0, start) + why.substr(end);
}

// Two lines of what differed, as one.
QString joinNotes(const QString& first, const QString& second) {
    if (first.isEmpty() || first.contains(second)) {
        return first.isEmpty() ? second : first;
    }
    // The library's lines end in a full stop of their own.
    return first + (first.endsWith(u'.') ? QStringLiteral(" ") : QStringLiteral(". ")) + second;
}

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

TFolderScanThread::RecordDamaged::RecordDamaged(const std::string& why)
    : std::runtime_error((kJournalTitle + QStringLiteral(": ") + kStopped).toStdString() + why) {}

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
      FSettling(options.settleMs.value_or(settleSetting()),
                options.completeness.value_or(FileCompleteness::realSystem())),
      FJournal(fsPath(options.journalFile.isEmpty()
                          ? QDir(FProgramFolder).filePath(QStringLiteral("BonuriTiparite.dat"))
                          : options.journalFile)),
      FLibraryRecord(PrintedFileJournal::defaultFile(PrintedFileJournal::kLibraryName)),
      FStuck(options.completeness ? options.completeness->steadyNow : StuckFiles::Clock{}),
      FCalls(options.diskCalls != nullptr ? *options.diskCalls : DiskCalls::real()),
      FOwed(FCalls, options.completeness ? options.completeness->steadyNow : RetryWait::Clock{}),
      FLeft(FCalls, &FClaim,
            options.completeness ? options.completeness->steadyNow : RetryWait::Clock{}) {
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
    // Without a record that can be written, a receipt whose file cannot be
    // removed would print again at every start: nothing is taken then. A
    // read the disk refused may pass: the thread waits for it (run()).
    CheckRecord();
    if (!FRecordChecked && !FJournal.readMayPass()) {
        if (FJournal.unreadable()) {
            throw RecordDamaged(FJournal.lastError());
        }
        throw std::runtime_error(FJournal.lastError());
    }
    // The library's record found damaged, by the library or by a scan:
    // nothing prints through it until it is rescued.
    if (FLibraryRecord.awaitsRescue()) {
        throw RecordDamaged(FLibraryRecord.lastError());
    }
    // A second scan of this folder, here or in another process, or the
    // library's own watch of it, would print every receipt twice.
    std::string claimError;
    if (!FClaim.claim(fsPath(FScanFolder), claimError)) {
        throw std::runtime_error(claimError);
    }
    // Heard from before the first listing, so that no write after it goes
    // unseen.
    if (!FSettling.Watch(QFile::encodeName(FScanFolder))) {
        Log(QStringLiteral("Evenimentele folderului %1 nu pot fi urmărite (%2): un fișier se ia "
                           "când nu îl mai scrie niciun proces vizibil și a stat neschimbat")
                .arg(FScanFolder, QString::fromLocal8Bit(std::strerror(errno))),
            llWarning);
    }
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
        if (WaitForRecord()) {
            SettleLeftovers();
            while (!isInterruptionRequested() && !FRecordDamaged) {
                const bool processed = ScanOnce();
                if (FFixable) {
                    WaitWhileFixable(5000);
                }
                if (!processed && !isInterruptionRequested()) {
                    msleep(FIntervalMs);
                }
            }
        }
    } catch (const std::exception& error) {
        Log(QStringLiteral("Thread crashed: ") + demangledName(typeid(error)) +
                QStringLiteral(": ") + QString::fromUtf8(error.what()),
            llError);
    }
    ForgetLeft(true);
    FClaim.release();
}

bool TFolderScanThread::WaitForRecord() {
    while (!FRecordChecked) {
        const QString why = QString::fromStdString(FJournal.lastError());
        if (!FJournal.readMayPass()) {
            // Found damaged, or not to be kept at all, meanwhile: nothing is
            // taken, as when the scan could not start.
            Log(kJournalTitle + QStringLiteral(": ") + why, llError);
            return false;
        }
        // Nothing prints unguarded; the files wait in the scan folder.
        const QString text = QStringLiteral(
                                 "Nu se tipărește niciun bon până când evidența bonurilor "
                                 "tipărite poate fi citită; se încearcă din nou. ") +
                             withReadAdvice(FJournal.lastError(), FJournal);
        Log(kJournalTitle + QStringLiteral(": ") + text, llError);
        Toast(QString(), kJournalTitle, text);
        WaitWhileFixable(5000);
        if (isInterruptionRequested()) {
            return false;
        }
        CheckRecord();
    }
    return true;
}

void TFolderScanThread::CheckRecord() {
    FRecordChecked = FJournal.check();
    if (FRecordChecked && !FJournal.lastError().empty()) {
        Log(kJournalTitle + QStringLiteral(": ") + QString::fromStdString(FJournal.lastError()),
            llWarning);
    }
}

bool TFolderScanThread::ScanOnce() {
    if (!FOwed.empty()) {
        WritePendingAnswers();
    }
    if (!FLeft.empty()) {
        ForgetLeft();
    }
    const QByteArray folder = QFile::encodeName(FScanFolder);
    if (!FClaim.current()) {
        // The folder was removed or replaced: the claim and the events were
        // those of the folder that went. Nothing is scanned until the one
        // under the name is claimed; another watch holding it ends the scan.
        if (!QFileInfo(FScanFolder).isDir()) {
            return false;
        }
        std::string claimError;
        if (!FClaim.claim(fsPath(FScanFolder), claimError)) {
            throw std::runtime_error(claimError);
        }
        FSettling.Watch(folder);
    } else if (!FSettling.TakeEvents()) {
        // The folder's events were lost: they are heard anew.
        FSettling.Watch(folder);
    }
    QList<QByteArray> names = PlainFileNames(folder);
    std::sort(names.begin(), names.end());
    QList<QByteArray> paths;
    for (const QByteArray& name : names) {
        paths << folder + '/' + name;
    }
    FSettling.KeepOnly(paths);
    // What was kept of files that went is dropped with them.
    const QSet<QByteArray> present(names.begin(), names.end());
    FRefusedNames.intersect(present);
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (isInterruptionRequested()) {
            return false;
        }
        const QString name = QFile::decodeName(names[i]);
        // A file still being written waits, and the files after it go on
        // meanwhile.
        if (!FMasks.MatchesAnyMask(name) || FStuck.waiting(fsPath(scanPath(name)).string()) ||
            !FSettling.IsComplete(paths[i])) {
            continue;
        }
        // A name the answers could not name again is refused, by the rule
        // the library follows too.
        const bool text = isUtf8Text(std::string_view(names[i].constData(),
                                                      static_cast<std::size_t>(names[i].size()))) &&
                          QFile::encodeName(name) == names[i];
        if (text ? ProcessOneFile(scanPath(name)) : RefuseNonTextName(names[i])) {
            return true;
        }
    }
    return false;
}

QList<QByteArray> TFolderScanThread::PlainFileNames(const QByteArray& folder) {
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr) {
        return names;
    }
    // Links are left alone: appending the error to a receipt file or moving
    // it must never reach a file outside the scan folder.
    while (const dirent* entry = ::readdir(dir)) {
        // The private name of a move or removal under way is no receipt.
        if (NamedFileRemoval::isPrivateName(entry->d_name)) {
            continue;
        }
        struct stat info {};
        if (::fstatat(::dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode)) {
            names << QByteArray(entry->d_name);
        }
    }
    ::closedir(dir);
    return names;
}

bool TFolderScanThread::RefuseNonTextName(const QByteArray& name) {
    // Neither the library nor the point of sale's answers can name such a
    // file by text: it is refused, in the same ways a bad receipt is, under
    // the very bytes of its name.
    const QString shown = QFile::decodeName(name);
    const QString error = QStringLiteral(
        "Numele fisierului nu este text UTF-8 valid; fisierul nu se tipareste. "
        "Redenumiti-l si puneti-l din nou in folder.");
    const std::filesystem::path source = fsPath(FScanFolder) / name.toStdString();
    const bool told = FRefusedNames.contains(name);
    if (!told) {
        QString ignored;
        AppendErrorLines(source, std::nullopt, error, ignored);
    }
    if (!told) {
        ScanAnswer answer;
        answer.Error = error;
        WriteAnswers(name, answer, false);
        Log(QStringLiteral("%1%2(%3)").arg(shown, QStringLiteral("\r\n"), error), llError);
        Toast(shown, QStringLiteral("Eroare"), error);
    }
    bool moved = false;
    try {
        EnsureFolders();
        moved =
            ::rename(source.c_str(), (fsPath(scanPath(kBonERR)) / name.toStdString()).c_str()) == 0;
    } catch (const std::exception&) {
    }
    // While it cannot leave, it is told once.
    if (moved) {
        FRefusedNames.remove(name);
    } else {
        FRefusedNames.insert(name);
    }
    return !told;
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
    // A new file under this name: the answers still owed to the old one
    // would be read as the new one's.
    FOwed.drop(QFile::encodeName(name).toStdString());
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

    // Far too big for a receipt: refused before it is read at all.
    struct stat seen {};
    const int looked = ::lstat(fsPath(path).c_str(), &seen);
    if ((looked == 0 && seen.st_size > ReceiptFile::kMaxBytes) ||
        (looked != 0 && errno == EOVERFLOW)) {
        if (ClearPreviousResultsOrWait(name)) {
            ScanAnswer answer;
            answer.Error = QString::fromStdString(ReceiptFile::refusal(EFBIG));
            PostProcess(path, std::move(answer));
        }
        return true;
    }
    // Who the file is, read before anything is printed: what is recorded
    // about a print is tied to these bytes under this identity.
    std::string identityError;
    const std::optional<FileIdentity> file =
        PrintedFileJournal::fingerprint(fsPath(path), identityError);
    if (file) {
        if (const auto stuck = FStuck.printed(*file)) {
            SkipPrinted(path, *stuck);
            return false;
        }
    }
    // Every entry of the record is kept per printer: another printer's
    // receipt in flight is never settled against this one.
    QString serialError;
    if (!ReadPrinterSerial(serialError)) {
        WaitForPrinter(name, kPrinterSilent,
                       QStringLiteral("Seria casei de marcat nu poate fi citită. ") + serialError);
        return true;
    }
    // A receipt whose outcome or numbers are still to be learnt is settled
    // first: a receipt printed meanwhile would move the counters it is
    // judged by.
    if (SettleOwedNumbers()) {
        return true;
    }
    switch (ResolveFlight(path, file)) {
        case FlightOutcome::Done:
            return true;
        case FlightOutcome::None:
        case FlightOutcome::Proceed:
            break;
    }
    if (file) {
        if (const auto handled = SettledByRecord(path, FJournal.findPrinted(*file), FJournal)) {
            return *handled;
        }
        JournalFailed(name, FJournal.lastError().empty());
        // Printed through the library by another copy of the program on
        // this folder, whose record is not this one: its answers, already
        // there, are that receipt's and stay.
        if (const auto handled = SettledByRecord(path, LibraryPrinted(*file), FLibraryRecord)) {
            return *handled;
        }
    }
    if (!ClearPreviousResultsOrWait(name)) {
        return true;
    }

    ScanAnswer answer;
    qint64 a1 = 0, b1 = 0, a2 = 0, b2 = 0, c = 0;
    bool read1 = false, read2 = false, receiptOpen = false, openKnown = false;
    bool flightWritten = true, printedEarlier = false;
    QString error2, libraryFailure;
    {
        QMutexLocker locker(&FCrit);
        read1 = TKastraCashRegister::GetLastReceiptAndZNumber(a1, b1, c, answer.Error);
        // No receipt is sent whose flight is not on the disk.
        flightWritten = !read1 || !file || FJournal.beginFlight({*file, {a1, b1, c}, FPrinter});
        if (read1 && flightWritten) {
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
                libraryFailure = libraryRecordFailure(info);
                // The library settled a lost confirmation itself, or knew the
                // file as printed: its answers say so, and so do ours.
                std::string note = PrintedReceiptNote::findIn(info);
                // It could not read the numbers of the receipt it printed
                // now: the reads below learn them, or the answers say in
                // their own words that they are missing.
                if (note == PrintedReceiptNote::kNumbersUnknown) {
                    note.clear();
                }
                printedEarlier = note.starts_with(PrintedReceiptNote::kPrintedEarlier);
                answer.Note = TKastraCashRegister::TextFromLibrary(note.c_str());
            }
        }
        if (printedEarlier) {
            // Nothing printed now: the printer's counters are those of
            // another receipt.
        } else if (answer.Success) {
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

    if (!libraryFailure.isEmpty()) {
        Log(name + QStringLiteral(": ") + kLibraryRecordFailed + libraryFailure, llError);
    }
    if (!flightWritten) {
        WaitForRecordWrite(name, QString::fromStdString(FJournal.lastError()));
        return true;
    }
    if (printedEarlier) {
        AnswerPrintedEarlier(path, file, answer.Note);
        return true;
    }
    if (!answer.Success && read1) {
        if (!read2 || (b2 == b1 && !openKnown)) {
            // The printer does not answer: what it did with the receipt is
            // learnt when it does (the flight stays recorded); until then
            // the file is neither printed again nor answered.
            WaitForPrinter(name, kPrinterSilent,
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
        JournalFailed(name, FJournal.endFlight(FPrinter));
        if (file && a2 != a1) {
            // A receipt was opened and cancelled (out of paper at the
            // payment, say): when the file prints after all, its answer
            // tells that the receipt printed is another number.
            CancelledReceipts& cancelled = FCancelled[stuckKey(*file)];
            cancelled.numbers << FixedPoint::formatShortest(a2);
            cancelled.error = answer.Error;
        }
    }

    if (answer.Success && !read2) {
        // Printed, but the printer stalled right after the close: the answers
        // wait for the receipt's numbers, asked for again on the next passes.
        if (file) {
            RecordPrint(name, {*file, {a1, b1, c}, answer.Note.toStdString(), FPrinter, false},
                        false);
        }
        FNumbersOwed = NumbersOwed{path, file, {a1, b1, c}, answer.Note, 0};
        WaitForPrinter(name, kPrinterSilent, kNumbersAwaited + error2);
        return true;
    }

    // A receipt left open by this file and closed now by the library's usual
    // closing takes no new number, but counts as a fiscal receipt.
    answer.NewReceipt = read1 && read2 && (a1 != a2 || b2 > b1);
    if (answer.Success && file) {
        const auto cancelled = FCancelled.constFind(stuckKey(*file));
        if (cancelled != FCancelled.constEnd() && answer.NewReceipt) {
            const QString note =
                (cancelled->numbers.size() == 1 ? QStringLiteral("Bonul nr. %1 a fost anulat")
                                                : QStringLiteral("Bonurile nr. %1 au fost anulate"))
                    .arg(cancelled->numbers.join(QStringLiteral(", "))) +
                QStringLiteral(" (%1); fisierul a fost tiparit din nou, bon nr. %2")
                    .arg(ScanAnswer::ErrorToSingleLine(cancelled->error),
                         FixedPoint::formatShortest(a2));
            answer.Note = joinNotes(answer.Note, note);
            Log(name + QStringLiteral(": ") + note, llWarning);
        }
        FCancelled.remove(stuckKey(*file));
        RecordPrint(name, {*file, {a2, b2, c}, answer.Note.toStdString(), FPrinter});
    }
    if (!answer.Success &&
        (answer.Error.contains(QLatin1String(PrintedFileJournal::kUnreadable)) ||
         answer.Error.contains(QLatin1String(PrintedFileJournal::kCannotTell)))) {
        // The library could not tell whether the file printed (its record
        // could not be read, locked or opened), as when this scan's own
        // record cannot: not a bad receipt, and no "not printed".
        RefuseWhileRecordUnread(name, FLibraryRecord, answer.Error.toStdString());
        return true;
    }
    if (!answer.Success && answer.Error.contains(QLatin1String(PrintedFileJournal::kUnwritable))) {
        // The library's record takes no write (a full disk): as when this
        // scan's own cannot take the flight, the file waits, unanswered,
        // and prints once the record takes writes again.
        WaitForRecordWrite(name, answer.Error);
        return true;
    }
    if (!answer.Success &&
        answer.Error.contains(QLatin1String(PrintedFileJournal::kFlightUntold))) {
        // The library began this file's receipt and the printer has not
        // told whether it ended: an answer now could only guess, and "not
        // printed" could have a printed sale sent again. The file waits,
        // unanswered, until the printer answers.
        WaitForPrinter(name, kPrinterSilent, answer.Error);
        return true;
    }
    if (!answer.Success && HandleFixableError(name, answer.Error)) {
        FFixable = true;
        return true;
    }
    answer.A = answer.Success ? a2 : a1;
    answer.B = answer.Success ? b2 : b1;
    // A receipt belongs to the Z report that will close the day it printed
    // in, the last one's number plus one; a file that printed none names the
    // last Z report, as read for this file.
    answer.C = answer.NewReceipt ? c + FixedPoint::kScale : c;
    PostProcess(path, std::move(answer), file);
    return true;
}

bool TFolderScanThread::ReadPrinterSerial(QString& error) {
    QString serial = TKastraCashRegister::GetSerialNumber();
    if (serial.isEmpty()) {
        const char* text = nullptr;
        const char* message = nullptr;
        QMutexLocker locker(&FCrit);
        if (!KastraLibrary::instance().IFD25(&text, &message)) {
            error = TKastraCashRegister::TextFromLibrary(message);
            return false;
        }
        serial = TKastraCashRegister::TextFromLibrary(text).trimmed();
        TKastraCashRegister::SetSerialNumber(serial);
    }
    FPrinter = serial.toStdString();
    return !serial.isEmpty();
}

bool TFolderScanThread::SettleOwedNumbers() {
    if (!FNumbersOwed) {
        return false;
    }
    NumbersOwed& owed = *FNumbersOwed;
    const QString name = QFileInfo(owed.path).fileName();
    qint64 a = 0, b = 0, z = owed.before.lastZ;
    QString error;
    bool read = false;
    {
        QMutexLocker locker(&FCrit);
        read = TKastraCashRegister::GetLastReceiptAndZNumber(a, b, z, error);
    }
    ScanAnswer answer;
    answer.Success = true;
    answer.Note = owed.note;
    if (read) {
        answer.NewReceipt = a != owed.before.lastReceipt || b > owed.before.totalReceipts;
        answer.A = a;
        answer.B = b;
        answer.C = answer.NewReceipt ? z + FixedPoint::kScale : z;
        if (owed.file) {
            RecordPrint(name, {*owed.file, {a, b, z}, owed.note.toStdString(), FPrinter});
        }
    } else if (++owed.attempts < kNumbersAttempts) {
        WaitForPrinter(name, kPrinterSilent, kNumbersAwaited + error);
        return true;
    } else {
        // The point of sale has waited long enough: it learns the receipt
        // printed, and that its numbers are missing. The flight stays, so
        // the numbers reach the log once the printer answers.
        answer.C = owed.before.lastZ;
        answer.Note = joinNotes(owed.note, kNumbersMissing);
        Log(name + QStringLiteral(": ") + kNumbersMissing, llWarning);
    }
    const QString path = owed.path;
    const std::optional<FileIdentity> file = owed.file;
    FNumbersOwed.reset();
    PostProcess(path, std::move(answer), file);
    return true;
}

TFolderScanThread::FlightOutcome TFolderScanThread::ResolveFlight(
    const QString& path, const std::optional<FileIdentity>& file) {
    const auto look = FJournal.flight(FPrinter);
    const std::optional<PrintedFileJournal::Flight>& flight = look.value;
    const QString name = QFileInfo(path).fileName();
    if (!look.read) {
        // A receipt left unsettled may be on record: none starts before it is.
        RefuseWhileRecordUnread(name, FJournal, FJournal.lastError());
        return FlightOutcome::Done;
    }
    if (!flight) {
        return FlightOutcome::None;
    }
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
        WaitForPrinter(flightFile ? QFileInfo(flightPath).fileName() : name, kPrinterSilent,
                       QStringLiteral("Nu se tipărește niciun bon până nu se află de la casa de "
                                      "marcat dacă bonul anterior a fost tipărit. ") +
                           error);
        return FlightOutcome::Done;
    }
    if (b > flight->before.totalReceipts) {
        // A print answered whose record failed left this flight: its answer
        // said what the print was, and the log says what failed.
        // Told by the record's note when the print was in an earlier run.
        const bool unrecorded = FUnrecorded && flight->file.sameFile(FUnrecorded->file);
        QString note =
            QStringLiteral("Casa de marcat a inchis bonul fiscal; confirmarea ei s-a pierdut");
        QString told = note;
        if (unrecorded) {
            note = FUnrecorded->note;
            told = kPrintUnrecorded + FUnrecorded->error;
        } else if (flight->printedUnrecorded) {
            note = QString::fromLatin1(
                PrintedReceiptNote::kPrintedUnrecorded.data(),
                static_cast<qsizetype>(PrintedReceiptNote::kPrintedUnrecorded.size()));
            told = kPrintUnrecorded.chopped(2);
        }
        if (flightFile) {
            // A receipt confirmed printed whose numbers alone the printer did
            // not tell: now that they are known its answer says only what
            // differed in the print.
            const PrintedFileJournal::Lookup printed = FJournal.findPrinted(*flightFile);
            if (!printed.read) {
                RefuseWhileRecordUnread(QFileInfo(flightPath).fileName(), FJournal,
                                        FJournal.lastError());
                return FlightOutcome::Done;
            }
            if (printed.printed && !printed.printed->countersKnown) {
                note = QString::fromStdString(printed.printed->note);
            }
            if (unrecorded || flight->printedUnrecorded) {
                Log(QFileInfo(flightPath).fileName() + QStringLiteral(": ") + told, llWarning);
            }
            AnswerPrinted(flightPath, *flightFile, {a, b, z}, note);
            return FlightOutcome::Done;
        }
        // The file went meanwhile (answered and moved, or its point of sale
        // took it back): only the log can tell.
        Log(QStringLiteral("%1: %2 (NRBON=%3)")
                .arg(QFileInfo(flightPath).fileName(), told, FixedPoint::formatShortest(a)),
            llWarning);
        JournalFailed(name, FJournal.endFlight(FPrinter));
        FUnrecorded.reset();
        return FlightOutcome::Proceed;
    }
    if (open) {
        // Left open: the library's usual closing of a previous receipt
        // settles it before the next receipt, and keeps the file it belongs
        // to from printing twice.
        return FlightOutcome::Proceed;
    }
    // Cancelled, or never opened: the file prints anew.
    JournalFailed(name, FJournal.endFlight(FPrinter));
    return FlightOutcome::Proceed;
}

void TFolderScanThread::AnswerPrinted(const QString& path, const FileIdentity& file,
                                      const Counters& after, const QString& note) {
    const QString name = QFileInfo(path).fileName();
    RecordPrint(name, {file, after, note.toStdString(), FPrinter});
    if (!note.isEmpty()) {
        Log(name + QStringLiteral(": ") + note, llWarning);
    }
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
                                    const PrintedFileJournal::PrintedFile& recorded) {
    const QString name = QFileInfo(path).fileName();
    // Held where it is now, wherever the record saw it.
    PrintedFileJournal::PrintedFile printed = recorded;
    printed.file.path = fsPath(path).string();
    // Told once, when first held, with what became of it.
    const bool told = FStuck.hold(printed);
    // The point of sale still has its file here and waits for an answer:
    // the answers it lacks are written again, from what was recorded, and
    // the file goes where it belongs once they are on the disk.
    const QByteArray rawName = QFile::encodeName(name);
    if (FOwed.owes(rawName.toStdString())) {
        WritePendingAnswers();
    } else if (WriteAnswers(rawName, RecordedAnswer(printed), true,
                            OwedAnswers::HeldFile{fsPath(path), printed.file}, true)) {
        MovePrinted(path, printed.file);
    }
    if (!told) {
        return;
    }
    struct stat seen {};
    const bool stays =
        ::lstat(printed.file.path.c_str(), &seen) == 0 && printed.file.sameNode(seen);
    const QString text =
        QStringLiteral("Fișierul a fost tipărit mai devreme") +
        (printed.countersKnown ? QStringLiteral(" (NRBON=%1)")
                                     .arg(FixedPoint::formatShortest(printed.after.lastReceipt))
                               : QString()) +
        QStringLiteral("; nu se tipărește din nou. ") +
        (stays ? QStringLiteral("Nu a putut fi mutat din folderul de scanare; rămâne acolo și "
                                "se încearcă din nou.")
               : QStringLiteral("A fost mutat în BonOK."));
    Log(name + QStringLiteral(": ") + text, llWarning);
    Toast(name, QStringLiteral("Bon deja tipărit"), text, 1);
}

void TFolderScanThread::AnswerPrintedEarlier(const QString& path,
                                             const std::optional<FileIdentity>& file,
                                             const QString& libraryNote) {
    const QString name = QFileInfo(path).fileName();
    if (file) {
        // Nothing was printed for the flight begun.
        JournalFailed(name, FJournal.endFlight(FPrinter));
        const PrintedFileJournal::Lookup library = LibraryPrinted(*file);
        if (library.printed) {
            SkipPrinted(path, *library.printed);
            return;
        }
        // Its numbers may be there: it waits, as any file the record cannot
        // tell about, and is answered from the record once it reads.
        if (!library.read) {
            RefuseWhileRecordUnread(name, FLibraryRecord, FLibraryRecord.lastError());
            return;
        }
    }
    // Neither record tells its numbers: the answers say they are unknown.
    ScanAnswer answer;
    answer.Success = true;
    answer.NumbersKnown = false;
    answer.Note = joinNotes(libraryNote, kNumbersMissing);
    Log(name + QStringLiteral(": ") + answer.Note, llWarning);
    PostProcess(path, std::move(answer), file);
}

PrintedFileJournal::Lookup TFolderScanThread::LibraryPrinted(const FileIdentity& file) {
    // Looked into only once the library made it: opening it would make it,
    // or carry its earlier text form over, which is the library's to do and
    // to tell.
    std::error_code error;
    if (FLibraryRecord.file().empty() ||
        !std::filesystem::exists(FLibraryRecord.databaseFile(), error)) {
        return {};
    }
    PrintedFileJournal::Lookup lookup = FLibraryRecord.findPrinted(file);
    if (std::optional<PrintedFileJournal::PrintedFile>& printed = lookup.printed) {
        // The library counts in whole numbers. Numbers it never learnt are
        // no counters at all, not those before the receipt as here.
        Counters& after = printed->after;
        after = printed->countersKnown ? Counters{after.lastReceipt * FixedPoint::kScale,
                                                  after.totalReceipts * FixedPoint::kScale,
                                                  after.lastZ * FixedPoint::kScale}
                                       : Counters{};
    }
    return lookup;
}

bool TFolderScanThread::MovePrinted(const QString& path, const FileIdentity& file) {
    const QString name = QFileInfo(path).fileName();
    try {
        EnsureFolders();
    } catch (const std::exception&) {
        return false;
    }
    QString ignored;
    bool copied = FStuck.copied(file.path);
    const QString destination = QDir(scanPath(kBonOK)).filePath(name);
    if (MoveReceiptFile(path, destination, ignored, file, &copied)) {
        ForgetMoved(path, destination, file);
        FStuck.left(file.path);
        Log(name + QStringLiteral(": mutat în BonOK"), llOK);
        return true;
    }
    FStuck.failed(file, copied);
    return false;
}

ScanAnswer TFolderScanThread::RecordedAnswer(const PrintedFileJournal::PrintedFile& printed) {
    ScanAnswer answer;
    answer.Success = true;
    answer.Note = QString::fromStdString(printed.note);
    if (printed.countersKnown) {
        answer.NewReceipt = printed.after.lastReceipt != 0;
        answer.A = printed.after.lastReceipt;
        answer.B = printed.after.totalReceipts;
        answer.C = printed.after.lastZ + (answer.NewReceipt ? FixedPoint::kScale : 0);
    } else {
        // What the record holds are the counters before the receipt; none
        // at all when no record knew the file's numbers.
        answer.NumbersKnown = printed.after != Counters{};
        answer.C = printed.after.lastZ;
        answer.Note = joinNotes(answer.Note, kNumbersMissing);
    }
    answer.DeviceSerial = TKastraCashRegister::GetSerialNumber();
    return answer;
}

void TFolderScanThread::SettleLeftovers() {
    // A scan killed while it moved a printed file to BonOK left it under a
    // private name; so may a file put under the name in that moment. The
    // printed one goes on to BonOK with the answers it may lack; any other
    // goes back to be printed.
    const auto settled = NamedFileRemoval::settleLeftovers(
        fsPath(FScanFolder), FJournal,
        [this](const std::filesystem::path& aside, const std::string& name,
               const PrintedFileJournal::PrintedFile& printed) {
            // Its answers on the disk first, as for any printed file; when
            // they cannot be written it goes back, to be answered and moved
            // by the scan.
            try {
                EnsureFolders();
            } catch (const std::exception&) {
                return false;
            }
            const QString destination =
                QDir(scanPath(kBonOK)).filePath(QFile::decodeName(QByteArray::fromStdString(name)));
            return WriteAnswers(QByteArray::fromStdString(name), RecordedAnswer(printed), true,
                                std::nullopt, true) &&
                   FCalls.rename(aside, fsPath(destination)) &&
                   FCalls.syncFolder(fsPath(scanPath(kBonOK)));
        },
        FCalls);
    for (const NamedFileRemoval::Leftover& leftover : settled) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(leftover.original));
        switch (leftover.outcome) {
            case NamedFileRemoval::Leftover::Outcome::Finished:
                Log(name + QStringLiteral(": tipărit înainte de oprire; mutat în BonOK"), llOK);
                break;
            case NamedFileRemoval::Leftover::Outcome::Restored:
                Log(name + QStringLiteral(": pus înapoi în folderul de scanare ca ") +
                        QFile::decodeName(QByteArray::fromStdString(leftover.name)),
                    llWarning);
                break;
            case NamedFileRemoval::Leftover::Outcome::Failed:
                Log(name + QStringLiteral(": rămas sub un nume ascuns în folderul de scanare (") +
                        QFile::decodeName(QByteArray::fromStdString(leftover.name)) +
                        QStringLiteral("): ") +
                        (leftover.recordError.empty()
                             ? QString::fromLocal8Bit(std::strerror(leftover.error))
                             : QString::fromStdString(leftover.recordError) +
                                   QStringLiteral("; nu se știe dacă a fost tipărit, așa că nu "
                                                  "este nici tipărit, nici mutat")),
                    llError);
                break;
        }
    }
}

std::optional<bool> TFolderScanThread::SettledByRecord(const QString& path,
                                                       const PrintedFileJournal::Lookup& lookup,
                                                       PrintedFileJournal& record) {
    if (lookup.printed) {
        SkipPrinted(path, *lookup.printed);
        return false;
    }
    if (!lookup.read) {
        RefuseWhileRecordUnread(QFileInfo(path).fileName(), record, record.lastError());
        return true;
    }
    return std::nullopt;
}

void TFolderScanThread::RefuseWhileRecordUnread(const QString& name, PrintedFileJournal& record,
                                                std::string why) {
    // Whether the file printed is unknown, so it is not printed. Nor does it
    // go to BonERR: it is no bad receipt, and error lines appended to it
    // would make it another file, which the record, read again, could no
    // longer know as printed. It stays in the scan folder, taken again after
    // a wait (as for a silent printer: nothing prints unguarded meanwhile)
    // until the record can be read. No answer is written: one saying "not
    // printed" could make the point of sale send a printed sale again, and a
    // later pass keeps an answer it finds as that of the file's print.
    const QString error =
        QStringLiteral(
            "Bonul nu a fost tipărit: evidența bonurilor tipărite nu poate spune dacă "
            "fișierul a fost deja tipărit; fișierul rămâne în folderul de scanare. ") +
        withReadAdvice(withoutLibraryLead(why), record);
    Log(name + QStringLiteral(": ") + error, llError);
    // Damage stays until the record is rescued: a file waiting behind a
    // green status while others print would hide it. Processing stops, as
    // when the record is found damaged at its start.
    if (record.awaitsRescue() || (record.unreadable() && !record.readMayPass())) {
        const QString stopped = kStopped + QString::fromStdString(record.lastError());
        Log(kJournalTitle + QStringLiteral(": ") + stopped, llError);
        Toast(QString(), kJournalTitle, stopped);
        FRecordDamaged = true;
        return;
    }
    Toast(name, kJournalTitle, error);
    FFixable = true;
}

void TFolderScanThread::WaitForPrinter(const QString& name, const QString& title,
                                       const QString& body) {
    Log(name + QStringLiteral(": ") + title, llWarning);
    Toast(name, title, body.trimmed());
    FFixable = true;
}

void TFolderScanThread::WaitForRecordWrite(const QString& name, const QString& error) {
    WaitForPrinter(name, kJournalTitle, QStringLiteral("Bonul nu se tipărește: ") + error);
}

void TFolderScanThread::RecordPrint(const QString& name,
                                    const PrintedFileJournal::PrintedFile& printed,
                                    bool endsFlight) {
    if (FJournal.markPrinted(printed, endsFlight)) {
        if (FUnrecorded && FUnrecorded->file.sameFile(printed.file)) {
            FUnrecorded.reset();
        }
        return;
    }
    // The receipt's flight was written before it printed.
    const QString error =
        QString::fromStdString(PrintedFileJournal::withFlightWritten(FJournal.lastError()));
    Log(name + QStringLiteral(": ") + kPrintUnrecorded + error, llError);
    FUnrecorded = Unrecorded{printed.file, QString::fromStdString(printed.note), error};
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
    // The point of sale may have put another file under this name while this
    // one was printing: that one is left alone, for a pass of its own.
    const bool replaced = file && !StillTheFile(path, *file);
    if (!answer.Success) {
        if (answer.Error.isEmpty()) {
            answer.Error = QStringLiteral("Processing failed (no error text returned).");
        }
        Toast(name, QStringLiteral("Eroare"), answer.Error);
        if (!replaced) {
            QString appendError;
            if (!AppendErrorLines(fsPath(path), file, answer.Error, appendError)) {
                Log(QStringLiteral("Append error info failed for ") + path + QStringLiteral(": ") +
                        appendError,
                    llWarning);
            }
        }
    }

    answer.DeviceSerial = TKastraCashRegister::GetSerialNumber();
    // The answers reach the disk before the file leaves the scan folder: a
    // printed file stays, on record as printed, until they are written (on a
    // later pass, or from the record after a restart), and is never printed
    // again meanwhile.
    const bool holds = answer.Success && file && !replaced;
    const bool answered = WriteAnswers(
        QFile::encodeName(name), answer, answer.Success,
        holds ? std::optional(OwedAnswers::HeldFile{fsPath(path), *file}) : std::nullopt);
    const auto keepFromPrinting = [&] {
        // Told already, by the failure that keeps it here.
        FStuck.hold({*file,
                     {answer.A, answer.B, answer.C - (answer.NewReceipt ? FixedPoint::kScale : 0)},
                     answer.Note.toStdString(),
                     FPrinter,
                     answer.B != 0});
    };

    bool moved = false;
    if (replaced) {
        Log(name + QStringLiteral(": fișierul a fost înlocuit cu altul în timpul procesării; "
                                  "cel nou rămâne în folder"),
            llWarning);
    } else if (holds && !answered) {
        keepFromPrinting();
    } else {
        QString moveError;
        bool copied = false;
        moved = MoveReceiptFile(path, destination, moveError, file, &copied);
        if (!moved) {
            Log(QStringLiteral("Move failed %1 → %2: %3").arg(path, destination, moveError),
                llError);
            if (!answer.Success) {
                return;
            }
            // Printed: the file stays, recorded as printed, and is answered.
            if (file) {
                keepFromPrinting();
                FStuck.failed(*file, copied);
            }
            Toast(name, QStringLiteral("Fișierul nu a putut fi mutat"),
                  QStringLiteral("Bonul a fost tipărit; fișierul rămâne în folderul de scanare și "
                                 "nu se tipărește din nou. ") +
                      moveError);
        } else if (file && answer.Success) {
            ForgetMoved(path, destination, *file);
        }
    }

    const QString history = ScanAnswer::HistoryPath(programPath(kIstoric), name);
    QFile copy(moved ? destination : path);
    // A file too big for a receipt is not copied: it could fill the disk.
    if (!replaced && copy.size() <= ReceiptFile::kMaxBytes && !copy.copy(history)) {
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

bool TFolderScanThread::WriteAnswers(const QByteArray& name, const ScanAnswer& answer, bool printed,
                                     const std::optional<OwedAnswers::HeldFile>& held,
                                     bool keepExisting) {
    const auto owed = [&](const QString& folder, const QString& text) {
        const QByteArray bytes = ScanAnswer::ToAscii(text);
        return OwedAnswers::Answer{fsPath(folder) / name.toStdString(), bytes.toStdString(),
                                   keepExisting};
    };
    FOwed.owe(name.toStdString(),
              {owed(scanPath(kBonANSWER), answer.BuildIniAnswer()),
               owed(programPath(kRaspuns), answer.BuildCompatibleAnswer())},
              held);
    return WritePendingAnswers(name, printed);
}

bool TFolderScanThread::WritePendingAnswers(const QByteArray& name, bool printed) {
    const std::string key = name.toStdString();
    const QString bonAnswer = QString::fromStdString(fsPath(scanPath(kBonANSWER)).string());
    // Folders the answers reached but that could not be synced, told in one
    // line.
    QStringList unsynced;
    const auto refused = [&](const std::string& owner, const OwedAnswers::Answer& answer,
                             OwedAnswers::Failure failure, int error) {
        // Told when the answer is first owed; later passes try in silence.
        if (owner != key || key.empty()) {
            return;
        }
        const QString folder = QString::fromStdString(answer.target.parent_path().string());
        if (failure == OwedAnswers::Failure::FolderSync) {
            unsynced << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(folder),
                                                      QString::fromLocal8Bit(std::strerror(error)));
            return;
        }
        const QString reason = QStringLiteral("Cannot write \"%1\": %2")
                                   .arg(QString::fromStdString(answer.target.string()),
                                        QString::fromLocal8Bit(std::strerror(error)));
        const QString shown = QString::fromUtf8(name);
        Log((folder == bonAnswer ? QStringLiteral("WriteRaspunsFile failed for Orvel ")
                                 : QStringLiteral("WriteRaspunsFile failed for Compatible ")) +
                shown + QStringLiteral(": ") + reason,
            llError);
        // The point of sale waits for this answer and would send the receipt
        // again: the operator must know, and the answer is written as soon as
        // the folder takes it.
        Toast(shown, QStringLiteral("Răspunsul nu a putut fi scris"),
              (printed ? QStringLiteral("Bonul a fost tipărit, dar răspunsul din ")
                       : QStringLiteral("Răspunsul din ")) +
                  QDir::toNativeSeparators(folder) + QStringLiteral(" nu a putut fi scris: ") +
                  reason + QStringLiteral(". Se scrie când folderul permite."));
    };
    bool written = false;
    const std::vector<OwedAnswers::Settled> settledNow = FOwed.write(refused);
    if (!unsynced.isEmpty()) {
        Log(QStringLiteral("%1: răspunsul a fost scris, dar folderul nu poate fi sincronizat pe "
                           "disc: %2. Se scrie din nou, tot mai rar, până reușește%3")
                .arg(QString::fromUtf8(name), unsynced.join(QStringLiteral(", ")),
                     printed ? QStringLiteral("; până atunci bonul rămâne în folderul de scanare "
                                              "și nu se tipărește din nou")
                             : QString()),
            llError);
    }
    for (const OwedAnswers::Settled& settled : settledNow) {
        if (!key.empty() && settled.key == key) {
            written = true;  // its file is the caller's
            continue;
        }
        for (const std::filesystem::path& target : settled.targets) {
            Log(QStringLiteral("%1: răspunsul din %2 a fost scris")
                    .arg(QString::fromStdString(settled.key),
                         QDir::toNativeSeparators(
                             QString::fromStdString(target.parent_path().string()))),
                llOK);
        }
        if (settled.held) {
            MovePrinted(QFile::decodeName(QByteArray::fromStdString(settled.held->path.string())),
                        settled.held->file);
        }
    }
    return written;
}

bool TFolderScanThread::SyncCopy(const QString& path) {
    const std::filesystem::path copy = fsPath(path);
    const int fd = ::open(copy.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = FCalls.syncData(fd, copy);
    ::close(fd);
    return synced && FCalls.syncFolder(copy.parent_path());
}

void TFolderScanThread::ForgetMoved(const QString& from, const QString& to,
                                    const FileIdentity& file) {
    // Until the move is on the disk the record keeps the file: one that a
    // power cut brings back is answered, not printed again.
    FLeft.left(file,
               {fsPath(QFileInfo(to).absolutePath()), fsPath(QFileInfo(from).absolutePath())});
    ForgetLeft();
}

void TFolderScanThread::ForgetLeft(bool evenIfWaiting) {
    const LeavingFiles::Synced synced = FLeft.sync(evenIfWaiting);
    for (const FileIdentity& file : synced.files) {
        FJournal.forget(file);
    }
    if (synced.firstFailure) {
        Log(QStringLiteral("Folderul %1 nu poate fi sincronizat pe disc (%2): fișierele mutate în "
                           "BonOK rămân în evidența bonurilor tipărite până reușește; se "
                           "încearcă din nou tot mai rar")
                .arg(QDir::toNativeSeparators(QFile::decodeName(
                         QByteArray::fromStdString(synced.failedFolder.string()))),
                     QString::fromLocal8Bit(std::strerror(synced.error))),
            llError);
    }
}

bool TFolderScanThread::StillTheFile(const QString& path, const FileIdentity& file) {
    std::string ignored;
    const std::optional<FileIdentity> now = PrintedFileJournal::fingerprint(fsPath(path), ignored);
    return now && now->sameFile(file);
}

bool TFolderScanThread::AppendErrorLines(const std::filesystem::path& path,
                                         const std::optional<FileIdentity>& file,
                                         const QString& error, QString& reason) {
    const QByteArray comment = ("\r\n" + ScanAnswer::ErrorAsCommentLines(error)).toUtf8();
    // Through a descriptor that is the checked file: never through a link,
    // never into a file put under the name meanwhile.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (!file || file->sameNode(info));
    if (!ok) {
        reason = QStringLiteral("not the file that was processed");
    }
    qsizetype written = 0;
    while (ok && written < comment.size()) {
        const ssize_t n = ::write(fd, comment.constData() + written,
                                  static_cast<std::size_t>(comment.size() - written));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            reason = QString::fromLocal8Bit(std::strerror(errno));
            ok = false;
        }
        written += n > 0 ? n : 0;
    }
    ::close(fd);
    return ok;
}

bool TFolderScanThread::MoveReceiptFile(const QString& from, const QString& to, QString& error,
                                        const std::optional<FileIdentity>& file, bool* copied) {
    // The name must still be the processed file when it goes: another file
    // put under it meanwhile stays, to be printed.
    const QString replaced =
        QStringLiteral("the file under this name is no longer the one processed");
    int code = 0;
    if (file) {
        switch (NamedFileRemoval::move(fsPath(from), fsPath(to), file->device, file->inode, code,
                                       FCalls)) {
            case NamedFileRemoval::Result::Removed:
                return true;
            case NamedFileRemoval::Result::Replaced:
                error = replaced;
                return false;
            case NamedFileRemoval::Result::Failed:
                break;  // another file system, say: copied below
        }
    }
    QFile source(from);
    if (!file && source.rename(to)) {
        return true;
    }
    // A copy made by an earlier try whose source would not go is made once.
    if (copied == nullptr || !*copied || !existsOrLink(to)) {
        if (existsOrLink(to)) {
            QFile::remove(to);
        }
        if (!source.copy(to)) {
            error = source.errorString();
            return false;
        }
        if (copied != nullptr) {
            *copied = true;
        }
    }
    // The copy is on the disk before the source goes.
    if (!SyncCopy(to)) {
        error = QStringLiteral("Cannot sync %1: %2")
                    .arg(to, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    const NamedFileRemoval::Result removal =
        file ? NamedFileRemoval::remove(fsPath(from), file->device, file->inode, code, FCalls)
             : (QFile::remove(from) ? NamedFileRemoval::Result::Removed
                                    : NamedFileRemoval::Result::Failed);
    if (removal != NamedFileRemoval::Result::Removed) {
        error = removal == NamedFileRemoval::Result::Replaced
                    ? replaced
                    : QStringLiteral("Cannot remove %1 from the scan folder").arg(from);
        return false;
    }
    return true;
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
