#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "intake/DiskCalls.h"
#include "intake/FileCompleteness.h"
#include "intake/FolderClaim.h"
#include "intake/LeavingFiles.h"
#include "intake/NamedFileRemoval.h"
#include "intake/OwedAnswers.h"
#include "intake/StuckFiles.h"
#include "receipts/DirectoryWatch.h"
#include "receipts/FileProcessor.h"
#include "receipts/ProcessingEvents.h"

class FiscalDevice;

// How a folder watch takes its files; the defaults serve the library.
struct WatchOptions {
    // A file is taken once no process has it open for writing and its size
    // and modification time stood still this long; one moved into the folder
    // or last changed longer ago is taken at once.
    std::chrono::milliseconds settleTime{1000};
    // The clocks and the look for writers that tell a file complete.
    FileCompleteness::System completeness = FileCompleteness::realSystem();
    // The record of printed files and of the file in flight.
    std::filesystem::path journalFile = FileProcessor::defaultJournalFile();
    // Removes a printed file; unless a test says otherwise, only while its
    // name still names the printed file. False leaves errno set.
    std::function<bool(const std::filesystem::path&)> removeFile;
    // For tests: runs between the look that finds a file complete and the
    // read of the receipt.
    std::function<void(const std::filesystem::path&)> beforeRead;
    // The syncs, renames and removals of answers and printed files; null:
    // the system's own.
    DiskCalls* diskCalls = nullptr;
};

// Watches one folder on a thread of its own and prints every receipt file in
// it: first the files already there, then each file written into the folder
// or moved into it, each once it is complete. Only regular files are taken,
// never through a link. A receipt that succeeded has its file deleted once
// its answer is on the disk, and the record forgets it once the deletion is;
// a failed one stays, with its answer file written. Every step goes to the host
// as events 0 to 5. The folder is fixed when the watcher is built.
class DirectoryProcessor {
  public:
    using WatchFactory = std::function<std::unique_ptr<DirectoryWatch>()>;

    // Without a factory the platform's own change notification is used.
    DirectoryProcessor(FiscalDevice& device, ProcessingEventCallback callback, std::wstring folder,
                       std::wstring answerFolder, WatchFactory makeWatch = {},
                       WatchOptions options = {});
    ~DirectoryProcessor();
    DirectoryProcessor(const DirectoryProcessor&) = delete;
    DirectoryProcessor& operator=(const DirectoryProcessor&) = delete;

    // Claims the folder and starts the watch thread. On refusal message
    // points to the refusal text, valid until the next start; otherwise
    // nothing is written. A folder another watch holds is refused.
    // hostFolder: the folder the host names now, told when the watch was
    // built with none.
    bool start(const wchar_t*& message, const char*&, const char*&, const char*&,
               std::wstring_view hostFolder = {});
    // Stops the watch and waits for its thread.
    void stop();

    bool running() const noexcept { return running_.load(); }

  private:
    void threadFunction();
    void monitorDirectory();
    // A file seen in the folder waits here until it is complete.
    struct Candidate {
        std::string name;
        FileCompleteness::Seen seen;
        // Not looked at before then (a file whose receipt's fate is asked
        // of the printer again).
        std::chrono::steady_clock::time_point notBefore;
    };
    using Readiness = FileCompleteness::Readiness;

    void listExistingFiles();
    // The candidate of that name, added when it was not waiting yet.
    Candidate& addCandidate(const std::string& name, bool movedIn);
    Readiness readiness(Candidate& candidate);
    void processReadyFiles();
    void processFile(const std::wstring& path, const std::string& name);
    // A file refused without a word to the printer (its name is no text,
    // or its handling broke down): an event and an answer with error.
    void refuseFile(const std::string& name, const std::string& error);
    // Settles what a watch that was killed left under private names.
    void settleLeftovers();
    // Keeps an answer that could not be written, to write it later; a newer
    // answer under the same name replaces it.
    void keepAnswer(const std::string& name, const std::string& content, bool written,
                    std::optional<PrintedFileJournal::FileIdentity> file = std::nullopt);
    // Removes a printed file once answered; processed: the text of its event
    // 3, and of the event 4 told the first time the removal fails.
    void removeAnswered(const std::string& name, const PrintedFileJournal::FileIdentity& file,
                        const std::wstring& processed);
    // The record forgets the files removed, once their removal is on the
    // disk: one sync of the folder for all those of a pass, and after one
    // that failed (told once) none until its wait is over, unless
    // `evenIfWaiting`.
    void forgetRemoved(bool evenIfWaiting = false);
    void writeKeptAnswers();
    // Tries again to remove the printed files whose removal failed, those
    // whose wait is over.
    void removeStuck();
    void settlePending();
    // Removes the printed file while its name still names it.
    NamedFileRemoval::Result removePrinted(const std::filesystem::path& target,
                                           const PrintedFileJournal::FileIdentity& file);
    bool refusesAnswerFolder(const std::filesystem::path& watched);
    // The last event of a watch.
    void finish(EProcessingEvent event, const std::wstring& text);
    void send(EProcessingEvent event, const std::wstring& text) const;
    // Event 5 of a file, with the answer's own failure when it had one.
    void sendFailed(const std::wstring& path, const std::string& error,
                    const std::wstring& answerError) const;

    FileProcessor fileProcessor_;
    WatchOptions options_;
    FileCompleteness completeness_;
    std::vector<Candidate> pending_;
    DiskCalls& calls_;
    // Answers not written yet; a printed receipt's file is left in the folder
    // until its answer is on the disk: a watch started again answers it from
    // the record.
    OwedAnswers keptAnswers_;
    // Printed files whose removal failed, kept from a second print even
    // when the record could not be written, and removed again later.
    StuckFiles stuck_;
    FolderClaim claim_;
    // Removed, still to be forgotten by the record.
    LeavingFiles removed_;
    std::chrono::steady_clock::time_point nextSettle_;
    ProcessingEventCallback callback_;
    std::wstring startMessage_;
    std::wstring recordWarning_;
    std::string error_;
    std::string lastCommandAscii_;
    std::string lastCommandHex_;
    std::string info_;
    std::wstring folder_;
    std::filesystem::path folderPath_;
    WatchFactory makeWatch_;
    std::unique_ptr<DirectoryWatch> watch_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::mutex mutex_;
};
