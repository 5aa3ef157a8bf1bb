#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "receipts/DirectoryWatch.h"
#include "receipts/FileProcessor.h"
#include "receipts/ProcessingEvents.h"

class FiscalDevice;

// Watches one folder on a thread of its own and prints every receipt file in
// it: first the files already there, then each file written into the folder
// or moved into it. A receipt that succeeded has its file deleted; a failed
// one stays, with its answer file written. Every step goes to the host as
// events 0 to 5. The folder is fixed when the watcher is built.
class DirectoryProcessor {
  public:
    using WatchFactory = std::function<std::unique_ptr<DirectoryWatch>()>;

    // Without a factory the platform's own change notification is used.
    DirectoryProcessor(FiscalDevice& device, ProcessingEventCallback callback, std::wstring folder,
                       std::wstring answerFolder, WatchFactory makeWatch = {});
    ~DirectoryProcessor();
    DirectoryProcessor(const DirectoryProcessor&) = delete;
    DirectoryProcessor& operator=(const DirectoryProcessor&) = delete;

    // Starts the watch thread. On refusal message points to the refusal
    // text, valid until the next start; otherwise nothing is written.
    bool start(const wchar_t*& message, const char*&, const char*&, const char*&);
    // Stops the watch and waits for its thread.
    void stop();

    bool running() const noexcept { return running_.load(); }

  private:
    void threadFunction();
    void monitorDirectory();
    void processExistingFiles();
    void processFile(const std::wstring& path);
    std::optional<std::wstring> pathOf(const std::filesystem::path& name) const;
    // The last event of a watch.
    void finish(EProcessingEvent event, const std::wstring& text);
    void send(EProcessingEvent event, const std::wstring& text) const;

    FileProcessor fileProcessor_;
    ProcessingEventCallback callback_;
    std::wstring startMessage_;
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
