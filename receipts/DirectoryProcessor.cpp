#include "receipts/DirectoryProcessor.h"

#include <exception>
#include <string_view>
#include <system_error>
#include <utility>

#include "receipts/InotifyDirectoryWatch.h"
#include "receipts/TextHelpers.h"
#include "receipts/WidePath.h"

namespace {

namespace fs = std::filesystem;
using Event = EProcessingEvent;

constexpr const wchar_t* kAlreadyRunning = L"Procesarea ruleza deja!";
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
constexpr const wchar_t* kFileFailed = L"Procesare: EROARE Fisierul: ";
constexpr const wchar_t* kThreadException = L"Eroare Procesare!";
constexpr const char* kThreadUnknownException = "Unknown exception Procesare!";

std::wstring missingFolder(const std::wstring& folder) {
    return L"Procesarea nu poate incepe! Directorul '" + folder + L"' nu exista!";
}

// Only regular files are receipts: a name whose file is already gone (a
// change reported after the file was printed and deleted) or that names a
// folder, a pipe or a device is passed over.
bool isReceiptFile(const std::wstring& path) {
    const std::optional<fs::path> file = tryPathFromWide(path);
    std::error_code ignored;
    return file && fs::is_regular_file(*file, ignored);
}

}  // namespace

DirectoryProcessor::DirectoryProcessor(FiscalDevice& device, ProcessingEventCallback callback,
                                       std::wstring folder, std::wstring answerFolder,
                                       WatchFactory makeWatch)
    : fileProcessor_(device, std::move(answerFolder)),
      callback_(callback),
      folder_(std::move(folder)),
      makeWatch_(makeWatch ? std::move(makeWatch) : WatchFactory([] {
          return std::make_unique<InotifyDirectoryWatch>();
      })) {}

DirectoryProcessor::~DirectoryProcessor() {
    stop();
}

bool DirectoryProcessor::start(const wchar_t*& message, const char*&, const char*&, const char*&) {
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
        startMessage_ = missingFolder(folder_);
        message = startMessage_.c_str();
        return false;
    }
    // The thread of a watch that ended by itself.
    if (thread_.joinable()) {
        thread_.join();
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
        startMessage_ = kStartException + convertStringToWideString(e.what());
        message = startMessage_.c_str();
        return false;
    } catch (...) {
        running_ = false;
        watch_.reset();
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
    running_ = false;
}

void DirectoryProcessor::threadFunction() {
    try {
        monitorDirectory();
        running_ = false;
    } catch (...) {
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
        send(Event::MonitoringStarted, kStarted + folder_);
        processExistingFiles();
        while (!stopRequested_) {
            const DirectoryWatch::Batch batch = watch_->read();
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
            if (batch.outcome == Outcome::WatchLost) {
                send(Event::MonitoringError, kResultFailed);
                break;
            }
            if (batch.outcome == Outcome::Overflow) {
                // Changes were lost: what they named is still in the folder.
                processExistingFiles();
                continue;
            }
            for (const std::string& name : batch.names) {
                if (stopRequested_) {
                    break;
                }
                if (const auto path = pathOf(name)) {
                    processFile(*path);
                }
            }
        }
        finish(Event::MonitoringEnded, L"");
    } catch (const std::exception&) {
        finish(Event::MonitoringEnded, L"");
    }
}

void DirectoryProcessor::processExistingFiles() {
    std::error_code error;
    fs::directory_iterator listing(folderPath_, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        std::error_code ignored;
        if (listing->is_directory(ignored)) {
            continue;
        }
        if (const auto path = pathOf(listing->path().filename())) {
            processFile(*path);
        }
        if (stopRequested_) {
            break;
        }
    }
}

void DirectoryProcessor::processFile(const std::wstring& path) {
    if (!isReceiptFile(path)) {
        return;
    }
    const bool result = fileProcessor_.LoadReceiptFromFile(path.c_str(), error_, lastCommandAscii_,
                                                           lastCommandHex_, info_);
    if (!result) {
        send(Event::FileFailed, kFileFailed + path + L"\r\n" + convertStringToWideString(error_));
        return;
    }
    const std::wstring processed = kFileOk + path;
    send(Event::FileProcessed, processed);
    std::error_code ignored;
    if (!fs::remove(pathFromWide(path), ignored)) {
        send(Event::FileDeleteFailed, processed + kDeleteFailed + path);
    }
}

std::optional<std::wstring> DirectoryProcessor::pathOf(const fs::path& name) const {
    try {
        return folder_ + L"/" + wideFromPath(name);
    } catch (const fs::filesystem_error&) {
        // A name that is no UTF-8 has no wide text to hand to a receipt.
        return std::nullopt;
    }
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
