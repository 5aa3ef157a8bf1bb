#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "intake/DiskCalls.h"
#include "intake/PrintedFileJournal.h"
#include "intake/RetryWait.h"

// The answers a point of sale still waits for, by the receipt file they
// answer, with the printed file each keeps back. An answer is written whole,
// its bytes synced before it takes its name, and every folder written into
// synced once for the whole pass; only then is a printed file it keeps back
// handed out to leave the scan folder. A power cut never leaves a receipt
// file gone and its answer empty or missing: until its answers are on the
// disk the file stays, on record as printed, and a later start answers it
// from the record instead of printing it again. An answer whose folder could
// not be synced is written again, with its folder synced again, after a wait
// that doubles at each such failure (RetryWait): a disk that keeps failing
// costs next to nothing meanwhile.
class OwedAnswers {
  public:
    struct Answer {
        std::filesystem::path target;
        std::string bytes;
        // An answer already under the name is kept (the answer of that very
        // print, written before a restart); it is on the disk, and the file
        // it answers may leave, once its folder is synced.
        bool keepExisting = false;
    };
    // A printed file that leaves the scan folder once its answers are on the
    // disk.
    struct HeldFile {
        std::filesystem::path path;
        PrintedFileJournal::FileIdentity file;
    };
    struct Settled {
        std::string key;
        std::vector<std::filesystem::path> targets;
        std::optional<HeldFile> held;
    };
    // Why an answer is still owed.
    enum class Failure {
        Write,       // it could not be written
        FolderSync,  // written, but its folder could not be synced
    };
    // One answer refused, and the system's error number.
    using Refused = std::function<void(const std::string& key, const Answer&, Failure, int error)>;

    // Without a clock, the system's steady clock.
    explicit OwedAnswers(DiskCalls& calls = DiskCalls::real(), RetryWait::Clock now = {});

    // What is owed for the receipt file `key` (its name) replaces what was
    // owed for it before.
    void owe(const std::string& key, std::vector<Answer> answers,
             std::optional<HeldFile> held = std::nullopt);
    // A new file under the name: the old one's answers would be read as its.
    void drop(const std::string& key);
    void clear() noexcept { owed_.clear(); }
    bool empty() const noexcept { return owed_.empty(); }
    bool owes(const std::string& key) const;

    // Writes every answer owed, but those waiting after a failed sync of
    // their folder, and syncs the folders written into; returns, in the
    // order owed, what is now wholly on the disk and is no longer owed. An
    // answer refused stays owed, told through `refused`.
    std::vector<Settled> write(const Refused& refused = {});

  private:
    struct Owed {
        std::string key;
        // Not on the disk yet.
        std::vector<Answer> answers;
        std::optional<HeldFile> held;
        std::vector<std::filesystem::path> written;
        // Before the next try after a folder that could not be synced.
        RetryWait retry;
    };
    // One answer whole, its bytes synced; false with error set.
    bool writeOne(const Answer& answer, int& error);
    static bool keptAsItIs(const Answer& answer);

    DiskCalls& calls_;
    RetryWait::Clock now_;
    std::vector<Owed> owed_;
};
