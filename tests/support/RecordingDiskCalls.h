#pragma once

// The file-system calls that decide what a power cut leaves, done for real
// and written down in their order, so that a test can tell which reached the
// disk before which; a call the test chooses fails instead. Reads are done
// for real too, not written down (a rescue makes many): those over bytes a
// test made unreadable fail (EIO), as a sector a failing disk cannot read,
// and a read is tried again without a wait.

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "intake/DiskCalls.h"

class RecordingDiskCalls final : public DiskCalls {
  public:
    struct Call {
        std::string op;  // syncData, syncFolder, rename, renameNoReplace, unlink
        std::filesystem::path from;
        std::filesystem::path to;  // renames only
        std::string note;          // what `noteAt` said at the call
    };

    // Fails the call while it says so, with this error number.
    std::function<bool(const Call&)> refuse;
    int refusedError = EACCES;
    // A note taken at each call, before it runs.
    std::function<std::string(const Call&)> noteAt;

    bool syncData(int fd, const std::filesystem::path& path) override {
        return record({"syncData", path, {}, {}}, [&] { return DiskCalls::syncData(fd, path); });
    }
    bool rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return record({"rename", from, to, {}}, [&] { return DiskCalls::rename(from, to); });
    }
    bool renameNoReplace(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
        return record({"renameNoReplace", from, to, {}},
                      [&] { return DiskCalls::renameNoReplace(from, to); });
    }
    bool unlink(const std::filesystem::path& path) override {
        return record({"unlink", path, {}, {}}, [&] { return DiskCalls::unlink(path); });
    }
    ssize_t read(int fd, const std::filesystem::path& path, char* into, std::size_t size,
                 off_t offset) override {
        {
            std::lock_guard lock(mutex_);
            for (Unreadable& bytes : unreadable_) {
                if (bytes.file == path && offset < bytes.to &&
                    offset + static_cast<off_t>(size) > bytes.from &&
                    (bytes.times < 0 || bytes.failed[offset]++ < bytes.times)) {
                    ++readsFailed_;
                    errno = EIO;
                    return -1;
                }
            }
        }
        return DiskCalls::read(fd, path, into, size, offset);
    }
    void waitToReadAgain() override {}

    // Every read of `file` that touches its bytes from..to (not included)
    // fails; with `times`, only the first so many at each offset.
    void failReads(const std::filesystem::path& file, off_t from, off_t to, int times = -1) {
        std::lock_guard lock(mutex_);
        unreadable_.push_back({file, from, to, times, {}});
    }
    int readsFailed() const {
        std::lock_guard lock(mutex_);
        return readsFailed_;
    }

    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // Where the first call matching `match` stands in the order; -1: none.
    int find(const std::function<bool(const Call&)>& match) const {
        const std::vector<Call> all = calls();
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (match(all[i])) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // The last call matching `match`; -1: none.
    int findLast(const std::function<bool(const Call&)>& match) const {
        const std::vector<Call> all = calls();
        for (std::size_t i = all.size(); i-- > 0;) {
            if (match(all[i])) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // Every call, one a line, for a failure's message.
    std::string shown() const {
        std::string text;
        for (const Call& call : calls()) {
            text += call.op + " " + call.from.string() +
                    (call.to.empty() ? "" : " -> " + call.to.string()) +
                    (call.note.empty() ? "" : " [" + call.note + "]") + "\n";
        }
        return text;
    }

  protected:
    // A folder's sync, after the real open of the folder when the caller
    // had no descriptor for it: its watch hears that open as it would.
    bool syncOpenFolder(int fd, const std::filesystem::path& folder) override {
        return record({"syncFolder", folder, {}, {}},
                      [&] { return DiskCalls::syncOpenFolder(fd, folder); });
    }

  private:
    template <class F>
    bool record(Call call, F real) {
        if (noteAt) {
            call.note = noteAt(call);
        }
        const bool refused = refuse && refuse(call);
        {
            std::lock_guard lock(mutex_);
            calls_.push_back(refused ? Call{call.op + " refused", call.from, call.to, call.note}
                                     : call);
        }
        if (refused) {
            errno = refusedError;
            return false;
        }
        return real();
    }

    struct Unreadable {
        std::filesystem::path file;
        off_t from;
        off_t to;
        int times;
        std::map<off_t, int> failed;  // by offset
    };

    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<Unreadable> unreadable_;
    int readsFailed_ = 0;
};
