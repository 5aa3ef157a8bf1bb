#include "receipts/DirectoryProcessor.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

#include "device/CFG.h"
#include "device/SystemErrorText.h"
#include "intake/NamedFileRemoval.h"
#include "intake/ReceiptFile.h"
#include "intake/Utf8Char.h"
#include "receipts/InotifyDirectoryWatch.h"
#include "receipts/TextHelpers.h"
#include "receipts/WidePath.h"

namespace {

namespace fs = std::filesystem;
using Event = EProcessingEvent;

constexpr const wchar_t* kAlreadyRunning = L"Procesarea ruleza deja!";
constexpr const wchar_t* kCannotStart = L"Procesarea nu poate incepe! ";
constexpr const wchar_t* kStartException =
    L"Procesarea nu poate incepe! Exceptie la lansarea procesarii:";
constexpr const wchar_t* kStartUnknownException =
    L"Procesarea nu poate incepe! Exceptie necunoscuta la lansarea procesarii!'";
constexpr const wchar_t* kCannotAccess = L"Procesare: Nu se poate accesa directorul: ";
constexpr const wchar_t* kStarted = L"Procesare: Monitorizare director initiata: ";
constexpr const wchar_t* kReadFailed =
    L"Procesare: Monitorizare director esuata: ReadDirectoryChangesW! Cod eroare: ";
constexpr const wchar_t* kWaitFailed =
    L"Procesare: Monitorizare director esuata: WaitForSingleObject.";
constexpr const wchar_t* kResultFailed =
    L"Procesare: Monitorizare director esuata: GetOverlappedResult.";
constexpr const wchar_t* kFileOk = L"Procesare: OK Fisierul: ";
constexpr const wchar_t* kDeleteFailed = L"Procesare: EROARE STERGERE Fisierul: ";
constexpr const wchar_t* kAnswerFailed = L"Procesare: EROARE RASPUNS Fisierul: ";
constexpr const wchar_t* kSyncFailed =
    L"Procesare: EROARE SINCRONIZARE Directorul (fisierele sterse raman in evidenta celor "
    L"tiparite pana reuseste): ";
constexpr const wchar_t* kPrintedEarlier =
    L"Procesare: AVERTISMENT Fisierul a fost deja tiparit si nu se tipareste din nou: ";
// How often files that are not complete yet are looked at again.
constexpr int kRecheckMs = 200;
// How often an idle watch looks whether its folder is still there.
constexpr int kFolderCheckMs = 1000;
// How often the printer is asked again about a receipt it stopped answering
// in the middle of, and a file the record could not tell about is tried
// again, while the watch runs.
constexpr std::chrono::seconds kUnknownRetry{5};
constexpr const wchar_t* kFileFailed = L"Procesare: EROARE Fisierul: ";
constexpr const char* kLeftoverKept =
    "\r\nFisierul ramane unde este, nici tiparit, nici sters, pana cand registrul poate fi "
    "citit.";
constexpr const wchar_t* kThreadException = L"Eroare Procesare!";
constexpr const char* kThreadUnknownException = "Unknown exception Procesare!";

// A watch built before the host named any folder (its folders are taken at
// the first receipt-processor call, and a name that does not fit is refused)
// has none to look for: it tells the folder the host has set since, if any,
// rather than a folder '' that would not exist.
std::wstring missingFolder(const std::wstring& folder, std::wstring_view hostFolder) {
    if (!folder.empty()) {
        return L"Procesarea nu poate incepe! Directorul '" + folder + L"' nu exista!";
    }
    if (hostFolder.empty()) {
        // Most often a name the setter refused, which the host did not check.
        return L"Procesarea nu poate incepe! Nu a fost setat niciun director de monitorizat (un "
               L"nume mai lung de " +
               std::to_wstring(std::size(CFG::DIRECTOR_SURSA) - 1) +
               L" de caractere in forma absoluta este refuzat)!";
    }
    return L"Procesarea nu poate incepe! Directorul '" + std::wstring(hostFolder) +
           L"' a fost setat dupa primul apel al procesarii; procesarea nu are director de "
           L"monitorizat!";
}

std::wstring refusedAnswerFolder(const std::wstring& answers, const std::wstring& watched) {
    return L"Procesarea nu poate incepe! Directorul de raspuns '" + answers +
           L"' este directorul monitorizat sau se afla in el: '" + watched +
           L"'. Raspunsurile ar fi citite ca bonuri.";
}

}  // namespace

DirectoryProcessor::DirectoryProcessor(FiscalDevice& device, ProcessingEventCallback callback,
                                       std::wstring folder, std::wstring answerFolder,
                                       WatchFactory makeWatch, WatchOptions options)
    : fileProcessor_(device, std::move(answerFolder), options.journalFile,
                     options.diskCalls != nullptr ? *options.diskCalls : DiskCalls::real()),
      options_(std::move(options)),
      completeness_(options_.settleTime, options_.completeness),
      calls_(fileProcessor_.report().diskCalls()),
      keptAnswers_(calls_, options_.completeness.steadyNow),
      stuck_(options_.completeness.steadyNow),
      removed_(calls_, &claim_, options_.completeness.steadyNow),
      callback_(callback),
      folder_(std::move(folder)),
      makeWatch_(makeWatch ? std::move(makeWatch) : WatchFactory([] {
          return std::make_unique<InotifyDirectoryWatch>();
      })) {}

DirectoryProcessor::~DirectoryProcessor() {
    stop();
}

bool DirectoryProcessor::start(const wchar_t*& message, const char*&, const char*&, const char*&,
                               std::wstring_view hostFolder) {
    std::lock_guard lock(mutex_);
    // From the watch thread's own callback the watch is still running, even
    // while it sends its last event.
    if (running_ || thread_.get_id() == std::this_thread::get_id()) {
        startMessage_ = kAlreadyRunning;
        message = startMessage_.c_str();
        return false;
    }
    fs::path folderPath;
    if (!isDirectoryText(folder_, folderPath)) {
        startMessage_ = missingFolder(folder_, hostFolder);
        message = startMessage_.c_str();
        return false;
    }
    if (refusesAnswerFolder(folderPath)) {
        startMessage_ = refusedAnswerFolder(fileProcessor_.report().answerFolder(), folder_);
        message = startMessage_.c_str();
        return false;
    }
    // Without a record that can be written a file that cannot be removed
    // would print again at every start: no file is taken.
    PrintedFileJournal& journal = fileProcessor_.journal();
    if (!journal.check()) {
        startMessage_ = kCannotStart + wideFromBytes(journal.lastError());
        message = startMessage_.c_str();
        return false;
    }
    // A damaged record put right from its copy: the host hears of it when
    // the watch starts.
    recordWarning_ = wideFromBytes(journal.lastError());
    // The thread of a watch that ended by itself.
    if (thread_.joinable()) {
        thread_.join();
    }
    std::string claimError;
    if (!claim_.claim(folderPath, claimError)) {
        startMessage_ = kCannotStart + wideFromBytes(claimError);
        message = startMessage_.c_str();
        return false;
    }
    try {
        folderPath_ = std::move(folderPath);
        watch_ = makeWatch_();
        stopRequested_ = false;
        running_ = true;
        thread_ = std::thread(&DirectoryProcessor::threadFunction, this);
    } catch (const std::exception& e) {
        running_ = false;
        watch_.reset();
        claim_.release();
        startMessage_ = kStartException + convertStringToWideString(e.what());
        message = startMessage_.c_str();
        return false;
    } catch (...) {
        running_ = false;
        watch_.reset();
        claim_.release();
        startMessage_ = kStartUnknownException;
        message = startMessage_.c_str();
        return false;
    }
    return true;
}

void DirectoryProcessor::stop() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) {
        return;
    }
    stopRequested_ = true;
    if (watch_) {
        watch_->wake();
    }
    // A host that stops from inside its event callback runs on the watch
    // thread, which cannot wait for itself; it ends after the current event.
    if (thread_.get_id() == std::this_thread::get_id()) {
        return;
    }
    try {
        thread_.join();
    } catch (const std::system_error&) {
    }
    watch_.reset();
    claim_.release();
    running_ = false;
}

void DirectoryProcessor::threadFunction() {
    try {
        monitorDirectory();
        claim_.release();
        running_ = false;
    } catch (...) {
        claim_.release();
        try {
            std::rethrow_exception(std::current_exception());
        } catch (const std::exception& e) {
            error_ = e.what();
        } catch (...) {
            error_ = kThreadUnknownException;
        }
        finish(Event::MonitoringEnded, kThreadException + convertStringToWideString(error_));
    }
}

void DirectoryProcessor::monitorDirectory() {
    try {
        if (!watch_->open(folderPath_)) {
            finish(Event::MonitoringError, kCannotAccess + folder_);
            return;
        }
        send(Event::MonitoringStarted,
             kStarted + folder_ + (recordWarning_.empty() ? L"" : L"\r\n" + recordWarning_));
        pending_.clear();
        keptAnswers_.clear();
        stuck_.clear();
        removed_.clear();
        settleLeftovers();
        listExistingFiles();
        processReadyFiles();
        while (!stopRequested_) {
            const bool waiting = !pending_.empty() || !keptAnswers_.empty() || !stuck_.empty() ||
                                 fileProcessor_.countersPending();
            const DirectoryWatch::Batch batch = watch_->read(waiting ? kRecheckMs : kFolderCheckMs);
            using Outcome = DirectoryWatch::Outcome;
            if (batch.outcome == Outcome::Woken ||
                (stopRequested_ && batch.outcome != Outcome::Changes)) {
                break;
            }
            if (batch.outcome == Outcome::WaitFailed) {
                send(Event::MonitoringError, kWaitFailed);
                break;
            }
            if (batch.outcome == Outcome::ReadFailed) {
                send(Event::MonitoringError, kReadFailed + std::to_wstring(batch.error));
                break;
            }
            // The claim holds the folder open, so its removal sends no event
            // of its own: a quiet spell looks whether it is still the folder.
            if (batch.outcome == Outcome::WatchLost ||
                (batch.outcome == Outcome::Changes && batch.names.empty() && !claim_.current())) {
                send(Event::MonitoringError, kResultFailed);
                break;
            }
            if (batch.outcome == Outcome::Overflow) {
                // Changes were lost: what they named is still in the folder,
                // and what they told of each file no longer holds.
                for (Candidate& candidate : pending_) {
                    candidate.seen.movedIn = false;
                }
                listExistingFiles();
            }
            for (const std::string& name : batch.names) {
                if (!NamedFileRemoval::isPrivateName(name)) {
                    addCandidate(name, batch.movedIn.count(name) != 0);
                }
            }
            writeKeptAnswers();
            removeStuck();
            settlePending();
            processReadyFiles();
        }
        forgetRemoved(true);
        finish(Event::MonitoringEnded, L"");
    } catch (const std::exception&) {
        finish(Event::MonitoringEnded, L"");
    }
}

void DirectoryProcessor::listExistingFiles() {
    std::error_code error;
    fs::directory_iterator listing(folderPath_, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        const std::string name = listing->path().filename().string();
        // The private name of a removal under way is no receipt.
        if (!NamedFileRemoval::isPrivateName(name)) {
            addCandidate(name, false);
        }
    }
}

DirectoryProcessor::Candidate& DirectoryProcessor::addCandidate(const std::string& name,
                                                                bool movedIn) {
    const auto known = std::find_if(pending_.begin(), pending_.end(),
                                    [&](const Candidate& c) { return c.name == name; });
    if (known != pending_.end()) {
        known->seen.movedIn = known->seen.movedIn || movedIn;
        return *known;
    }
    Candidate& candidate = pending_.emplace_back();
    candidate.name = name;
    candidate.seen.movedIn = movedIn;
    return candidate;
}

DirectoryProcessor::Readiness DirectoryProcessor::readiness(Candidate& candidate) {
    // A name whose file is already gone (reported after it was printed and
    // deleted), a link, a folder, a pipe or a device is passed over. The
    // events are taken in first: a file listed a moment after its writer
    // created it is known to be written, not judged by a look that cannot
    // see another user's writer.
    watch_->refresh();
    candidate.seen.events = watch_->writeState(candidate.name);
    const Readiness readiness = completeness_.check(folderPath_ / candidate.name, candidate.seen);
    if (readiness == Readiness::Ready && std::chrono::steady_clock::now() < candidate.notBefore) {
        return Readiness::Wait;
    }
    return readiness;
}

void DirectoryProcessor::processReadyFiles() {
    for (std::size_t i = 0; i < pending_.size() && !stopRequested_;) {
        const Readiness ready = readiness(pending_[i]);
        if (ready == Readiness::Wait) {
            ++i;
            continue;
        }
        const std::string name = pending_[i].name;
        pending_.erase(pending_.begin() + static_cast<std::ptrdiff_t>(i));
        if (ready != Readiness::Ready) {
            continue;
        }
        // A name the answer could not name again is refused before anything
        // reaches the printer.
        if (!isUtf8Text(name)) {
            refuseFile(name, ReceiptFile::refusal(EILSEQ));
            continue;
        }
        // Whatever breaks down with one file is that file's failure; the
        // watch goes on with the others.
        try {
            processFile(folder_ + L"/" + wideFromBytes(name), name);
        } catch (const std::exception& e) {
            refuseFile(name, e.what());
        } catch (...) {
            refuseFile(name, kThreadUnknownException);
        }
    }
    // Last of each pass: one sync for whatever the pass removed.
    forgetRemoved();
}

void DirectoryProcessor::settleLeftovers() {
    // A watch killed while it removed a printed file left it under a private
    // name; so may a file put under the name in that moment. The printed one
    // is removed now, any other goes back to be printed.
    const auto settled = NamedFileRemoval::settleLeftovers(
        folderPath_, fileProcessor_.journal(),
        [this](const fs::path& aside, const std::string&, const PrintedFileJournal::PrintedFile&) {
            return calls_.unlink(aside);
        },
        calls_);
    // One the record could not tell about stays hidden, neither printed nor
    // removed: the host hears of it, as of a file that failed.
    for (const NamedFileRemoval::Leftover& leftover : settled) {
        if (!leftover.recordError.empty()) {
            sendFailed(folder_ + L"/" + wideFromBytes(leftover.name),
                       leftover.recordError + kLeftoverKept, L"");
        }
    }
}

void DirectoryProcessor::processFile(const std::wstring& path, const std::string& name) {
    const fs::path target = folderPath_ / name;
    if (options_.beforeRead) {
        options_.beforeRead(target);
    }
    int readError = 0;
    const std::optional<ReceiptFile> read = ReceiptFile::read(target, readError);
    // The name no longer names a regular file (a link or a folder put in its
    // place, or gone): as for a link found there, nothing is taken.
    if (!read && (readError == ELOOP || readError == EINVAL || readError == ENOENT)) {
        return;
    }
    // A printed file whose removal failed, unchanged: it is removed again
    // when its wait is over, not printed nor told again.
    if (read && stuck_.printed(read->identity())) {
        return;
    }
    const bool result = fileProcessor_.LoadReceiptFromFile(
        path.c_str(), read, readError, error_, lastCommandAscii_, lastCommandHex_, info_);
    const FileProcessor::Outcome outcome = fileProcessor_.outcome();
    const std::wstring answerError = convertStringToWideString(fileProcessor_.answerError());
    // Unanswered while the record cannot tell whether it printed: an answer
    // still owed is that of its print.
    if (outcome != FileProcessor::Outcome::Untold) {
        keepAnswer(name, fileProcessor_.answer(), answerError.empty(),
                   result && read ? std::optional(read->identity()) : std::nullopt);
    }
    if (!result) {
        sendFailed(path, error_, answerError);
        // Unknown: its answer says the fate is unknown; as soon as the
        // printer answers, the file gets the answer that tells what it did.
        // Untold: it waits, unanswered, until the record reads again.
        if (outcome == FileProcessor::Outcome::Unknown ||
            outcome == FileProcessor::Outcome::Untold) {
            addCandidate(name, false).notBefore = std::chrono::steady_clock::now() + kUnknownRetry;
        }
        return;
    }
    const bool printedEarlier = fileProcessor_.outcome() == FileProcessor::Outcome::PrintedEarlier;
    const std::wstring processed = (printedEarlier ? kPrintedEarlier : kFileOk) + path;
    send(Event::FileProcessed, processed);
    // The receipt stays counted as printed; the point of sale must hear that
    // its answer is missing.
    if (!answerError.empty()) {
        send(Event::FileDeleteFailed,
             processed + L"\r\n" + kAnswerFailed + path + L"\r\n" + answerError);
        // Removed once its answer is written; until then the file, on record
        // as printed, is what keeps the answer owed across a restart.
        return;
    }
    removeAnswered(name, read->identity(), processed);
}

void DirectoryProcessor::removeAnswered(const std::string& name,
                                        const PrintedFileJournal::FileIdentity& file,
                                        const std::wstring& processed) {
    const fs::path target = folderPath_ / name;
    switch (removePrinted(target, file)) {
        case NamedFileRemoval::Result::Removed:
            removed_.left(file, {folderPath_});
            stuck_.left(file.path);
            break;
        case NamedFileRemoval::Result::Replaced:
            // The printed file left the name by other hands; it stays on
            // record, should it come back, and the newcomer waits its turn.
            stuck_.left(file.path);
            break;
        case NamedFileRemoval::Result::Failed: {
            // The record keeps it as printed, and so does this watch should
            // the record fail: it is never printed again. Told once, it is
            // removed again later and later.
            PrintedFileJournal::PrintedFile printed;
            printed.file = file;
            if (stuck_.hold(printed)) {
                send(Event::FileDeleteFailed,
                     processed + L"\r\n" + kDeleteFailed + folder_ + L"/" + wideFromBytes(name));
            }
            stuck_.failed(file);
            break;
        }
    }
}

void DirectoryProcessor::forgetRemoved(bool evenIfWaiting) {
    // A record that forgot a file whose removal a power cut undid would
    // print it again.
    const LeavingFiles::Synced synced = removed_.sync(evenIfWaiting);
    for (const PrintedFileJournal::FileIdentity& file : synced.files) {
        fileProcessor_.journal().forget(file);
    }
    if (synced.firstFailure) {
        send(Event::FileDeleteFailed,
             kSyncFailed + folder_ + L"\r\n" + wideFromBytes(systemErrorText(synced.error)));
    }
}

NamedFileRemoval::Result DirectoryProcessor::removePrinted(
    const fs::path& target, const PrintedFileJournal::FileIdentity& file) {
    using Result = NamedFileRemoval::Result;
    if (options_.removeFile) {
        // A new file put under the same name meanwhile is not this receipt's.
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !file.sameNode(st)) {
            return Result::Replaced;
        }
        return options_.removeFile(target) ? Result::Removed : Result::Failed;
    }
    int error = 0;
    return NamedFileRemoval::remove(target, file.device, file.inode, error, calls_);
}

void DirectoryProcessor::settlePending() {
    // A printer that stalled right after a print is asked for its numbers
    // as soon as it answers, not only when the next file comes.
    const auto now = std::chrono::steady_clock::now();
    if (fileProcessor_.countersPending() && now >= nextSettle_) {
        nextSettle_ = now + kUnknownRetry;
        fileProcessor_.SettlePending();
    }
}

void DirectoryProcessor::refuseFile(const std::string& name, const std::string& error) {
    const std::wstring path = folder_ + L"/" + wideFromBytes(name);
    const std::string content = ReceiptReport::content(false, error);
    const std::string answerError = fileProcessor_.report().write(name, content);
    keepAnswer(name, content, answerError.empty());
    sendFailed(path, error, convertStringToWideString(answerError));
}

void DirectoryProcessor::sendFailed(const std::wstring& path, const std::string& error,
                                    const std::wstring& answerError) const {
    std::wstring text = kFileFailed + path + L"\r\n" + convertStringToWideString(error);
    if (!answerError.empty()) {
        text += L"\r\n" + (kAnswerFailed + path) + L"\r\n" + answerError;
    }
    send(Event::FileFailed, text);
}

void DirectoryProcessor::keepAnswer(const std::string& name, const std::string& content,
                                    bool written,
                                    std::optional<PrintedFileJournal::FileIdentity> file) {
    keptAnswers_.drop(name);
    const std::optional<fs::path> target = fileProcessor_.report().target(name);
    if (written || content.empty() || !target) {
        return;
    }
    std::optional<OwedAnswers::HeldFile> held;
    if (file) {
        held = OwedAnswers::HeldFile{folderPath_ / name, std::move(*file)};
    }
    keptAnswers_.owe(name, {{*target, content}}, std::move(held));
}

void DirectoryProcessor::writeKeptAnswers() {
    // The point of sale waits for every answer: one that could not be written
    // is tried again as long as the watch runs.
    if (keptAnswers_.empty()) {
        return;
    }
    for (const OwedAnswers::Settled& settled : keptAnswers_.write()) {
        if (settled.held) {
            removeAnswered(settled.key, settled.held->file,
                           kFileOk + folder_ + L"/" + wideFromBytes(settled.key));
        }
    }
}

void DirectoryProcessor::removeStuck() {
    for (const PrintedFileJournal::PrintedFile& stuck : stuck_.due()) {
        removeAnswered(fs::path(stuck.file.path).filename().string(), stuck.file, {});
    }
}

bool DirectoryProcessor::refusesAnswerFolder(const fs::path& watched) {
    const std::wstring& answers = fileProcessor_.report().answerFolder();
    if (answers.empty()) {
        return false;
    }
    const std::optional<fs::path> answerPath = tryPathFromWide(answers);
    if (!answerPath) {
        return false;
    }
    std::error_code error;
    const fs::path watchedReal = fs::canonical(watched, error);
    if (error) {
        return false;
    }
    const fs::path answerReal = fs::weakly_canonical(*answerPath, error);
    if (error) {
        return false;
    }
    return std::mismatch(watchedReal.begin(), watchedReal.end(), answerReal.begin(),
                         answerReal.end())
               .first == watchedReal.end();
}

void DirectoryProcessor::finish(EProcessingEvent event, const std::wstring& text) {
    // A host that starts again as soon as it hears of the end must not be
    // told the watch still runs.
    running_ = false;
    send(event, text);
}

void DirectoryProcessor::send(EProcessingEvent event, const std::wstring& text) const {
    sendProcessingEvent(callback_, event, text);
}
