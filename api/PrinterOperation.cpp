#include "api/PrinterOperation.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace kastra {

namespace {

std::atomic<FiscalDevice*> injectedDevice{nullptr};

// One message text per calling thread, owned by the library rather than by
// the thread: a host may call on a short-lived thread, join it and only then
// read the text. A thread's text outlives the thread until some later call
// keeps a text of its own; only then is it let go.
class ThreadMessages {
  public:
    const char* keep(const char* text) {
        std::lock_guard lock(mutex_);
        for (auto it = texts_.begin(); it != texts_.end();) {
            it = it->second.ended ? texts_.erase(it) : std::next(it);
        }
        Entry& entry = texts_[std::this_thread::get_id()];
        entry.ended = false;
        entry.text = text != nullptr ? text : "";
        return entry.text.c_str();
    }
    void threadEnded(std::thread::id thread) {
        std::lock_guard lock(mutex_);
        const auto it = texts_.find(thread);
        if (it != texts_.end()) {
            it->second.ended = true;
        }
    }

  private:
    struct Entry {
        std::string text;
        bool ended = false;
    };
    std::mutex mutex_;
    std::map<std::thread::id, Entry> texts_;
};

// Never destroyed: threads of the host may end after the library's statics.
ThreadMessages& threadMessages() {
    static ThreadMessages* messages = new ThreadMessages;
    return *messages;
}

// Tells the store when its thread ends.
struct ThreadEndMark {
    ~ThreadEndMark() { threadMessages().threadEnded(std::this_thread::get_id()); }
};

}  // namespace

const char* threadMessage(const char* text) {
    thread_local ThreadEndMark mark;
    return threadMessages().keep(text);
}

FiscalDevice& exportDevice() {
    if (FiscalDevice* device = injectedDevice.load()) {
        return *device;
    }
    return FiscalDevice::getInstance();
}

void setExportDevice(FiscalDevice* device) {
    injectedDevice.store(device);
}

}  // namespace kastra
