#pragma once

// What the benchmarks of the folder watch and of the record share: the
// files' answers counted from the watch's events, and a folder of their own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>

#include <benchmark/benchmark.h>

#include "receipts/DirectoryProcessor.h"
#include "receipts/ProcessingEvents.h"

namespace watch_bench {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The wait for the watch gives up when no file was answered for this long.
constexpr auto kNoProgress = std::chrono::seconds(60);

inline double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

inline std::wstring wide(const fs::path& path) {
    const std::u32string text = path.u32string();
    return std::wstring(text.begin(), text.end());
}

inline std::string narrow(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes += static_cast<char>(c);
    }
    return bytes;
}

// The library's version here takes only a C string, which it copies.
inline void skip(benchmark::State& state, const std::string& why) {
    state.SkipWithError(why.c_str());
}

// Counts the files the watch answered. The callback is a plain C function,
// so it reports to the one counter of the running benchmark.
class Answered {
  public:
    Answered() { current().store(this); }
    ~Answered() { current().store(nullptr); }
    Answered(const Answered&) = delete;
    Answered& operator=(const Answered&) = delete;

    static void callback(EProcessingEvent event, const wchar_t* text) {
        Answered* self = current().load();
        if (self == nullptr) {
            return;
        }
        std::lock_guard lock(self->mutex_);
        switch (event) {
            case EProcessingEvent::MonitoringStarted:
                self->started_ = true;
                break;
            case EProcessingEvent::FileProcessed:
                ++self->files_;
                break;
            case EProcessingEvent::FileFailed:
            case EProcessingEvent::FileDeleteFailed:
            case EProcessingEvent::MonitoringError:
            case EProcessingEvent::MonitoringEnded:
                // A deletion that failed follows the file's own event.
                self->files_ += event == EProcessingEvent::FileFailed;
                if (self->failure_.empty()) {
                    self->failure_ = narrow(text);
                }
                break;
            default:
                break;
        }
        self->changed_.notify_all();
    }

    bool waitForStart() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kNoProgress, [this] { return started_; });
    }
    // Until this many files were answered, as long as they keep coming.
    bool waitForFiles(int count) {
        std::unique_lock lock(mutex_);
        while (files_ < count && failure_.empty()) {
            const int seen = files_;
            if (!changed_.wait_for(lock, kNoProgress,
                                   [&] { return files_ != seen || !failure_.empty(); })) {
                return false;
            }
        }
        return failure_.empty();
    }
    std::string failure() {
        std::lock_guard lock(mutex_);
        return failure_;
    }

  private:
    static std::atomic<Answered*>& current() {
        static std::atomic<Answered*> value{nullptr};
        return value;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    int files_ = 0;
    std::string failure_;
};

// A fresh folder under the system's temporary folder, removed with the object:
// the watched folder, the answers, the record of printed files, and the folder
// the files are written in before they are moved, all on one file system.
class Folders {
  public:
    Folders() {
        std::string pattern = (fs::temp_directory_path() / "kastra-folder-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            root_ = pattern;
            for (const fs::path& folder : {in(), answers(), staging(), state()}) {
                fs::create_directories(folder);
            }
        }
    }
    ~Folders() {
        std::error_code ignored;
        if (!root_.empty()) {
            fs::remove_all(root_, ignored);
        }
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    bool ok() const { return !root_.empty(); }
    fs::path in() const { return root_ / "in"; }
    fs::path answers() const { return root_ / "answers"; }
    fs::path staging() const { return root_ / "staging"; }
    fs::path state() const { return root_ / "state"; }

  private:
    fs::path root_;
};

// Starts the watch and waits for it to tell so; false, the benchmark
// skipped with the watch's refusal, when it did not start.
inline bool startWatch(benchmark::State& state, DirectoryProcessor& watch, Answered& answered) {
    const wchar_t* message = nullptr;
    const char *a = "", *b = "", *c = "";
    if (!watch.start(message, a, b, c) || !answered.waitForStart()) {
        skip(state, message != nullptr ? narrow(message) : "the watch did not start");
        return false;
    }
    return true;
}

}  // namespace watch_bench
