#pragma once

// Helpers for tests that hand receipt files to the library: a temporary
// folder per test, a printer that prints receipts, files written and read
// whole, and a recorder of the processing events that a test can wait on.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"
#include "receipts/ProcessingEvents.h"
#include "support/EmulatedPrinter.h"

namespace receipt_test {

namespace fs = std::filesystem;

// A sale of 2.50 paid in cash, and a non-fiscal text.
inline const std::string kFiscalReceipt = "S^Paine^250^1000^buc^A^1\r\nP^1^250\r\n";
inline const std::string kNonFiscalReceipt = "TL^Multumim\r\n";
// Refused by the decoder before anything reaches the printer.
inline const std::string kBadReceipt = "S^x^250^1000^buc^G^1\r\n";

// A fresh folder under the system's temporary folder, removed with the object.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "kastra-receipts-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "no temporary folder";
        }
        root_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // A subfolder, created.
    fs::path make(const std::string& name) const {
        fs::create_directories(root_ / name);
        return root_ / name;
    }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

inline std::wstring wide(const fs::path& path) {
    const std::u32string text = path.u32string();
    return std::wstring(text.begin(), text.end());
}

inline std::wstring wide(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

inline void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An emulated printer that prints receipts, with a folder for receipt files
// and one for their answers.
struct ReceiptRig {
    ReceiptRig() {
        // The library's record of printed files stays with the test.
        setenv("XDG_STATE_HOME", state.root().c_str(), 1);
        emulator::installReceiptCommands(p.printer);
        emulator::installReportCommands(p.printer);
    }
    std::size_t printed() { return p.printer.state().receipt.journal.size(); }

    EmulatedPrinter p;
    TempFolder state;
    TempFolder temp;
    fs::path in = temp.make("in");
    fs::path answers = temp.make("answers");
};

// Records the events of the library's threads. The callback is a plain C
// function, so it goes to the one recorder of the running test.
class EventLog {
  public:
    using Entry = std::pair<EProcessingEvent, std::wstring>;

    EventLog() { current().store(this); }
    ~EventLog() { current().store(nullptr); }
    EventLog(const EventLog&) = delete;
    EventLog& operator=(const EventLog&) = delete;

    static void callback(EProcessingEvent event, const wchar_t* text) {
        EventLog* log = current().load();
        if (log == nullptr) {
            return;
        }
        if (log->hook) {
            log->hook(event, text);
        }
        std::lock_guard lock(log->mutex_);
        log->entries_.emplace_back(event, text);
        log->changed_.notify_all();
    }

    // Waits (bounded) until count events have arrived.
    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20),
                                 [&] { return entries_.size() >= count; });
    }
    // Waits (bounded) until an event of this kind has arrived.
    bool waitFor(EProcessingEvent event) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const Entry& entry : entries_) {
                if (entry.first == event) {
                    return true;
                }
            }
            return false;
        });
    }
    std::vector<Entry> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    std::vector<EProcessingEvent> kinds() {
        std::vector<EProcessingEvent> result;
        for (const Entry& entry : entries()) {
            result.push_back(entry.first);
        }
        return result;
    }

    // Runs on the library's thread for every event, before it is recorded.
    std::function<void(EProcessingEvent, const std::wstring&)> hook;

  private:
    static std::atomic<EventLog*>& current() {
        static std::atomic<EventLog*> log{nullptr};
        return log;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> entries_;
};

}  // namespace receipt_test
