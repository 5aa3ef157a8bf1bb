#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "intake/DiskCalls.h"
#include "intake/PrintedFileJournal.h"

// The answers a point of sale still waits for, by the receipt file they
// answer, with the printed file each keeps back. An answer is written whole,
// its bytes synced before it takes its name, and every folder written into
// synced once for the whole pass; only then is a printed file it keeps back
// handed out to leave the scan folder. A power cut never leaves a receipt
// file gone and its answer empty or missing: until its answers are on the
// disk the file stays, on record as printed, and a later start answers it
// from the record instead of printing it again.
class OwedAnswers {
  public:
    struct Answer {
        std::filesystem::path target;
        std::string bytes;
        // An answer already under the name is kept (the answer of that very
        // print, written before a restart).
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
    // One answer refused, and the system's error number.
    using Refused = std::function<void(const std::string& key, const Answer&, int error)>;

    explicit OwedAnswers(DiskCalls& calls = DiskCalls::real()) : calls_(calls) {}

    // What is owed for the receipt file `key` (its name) replaces what was
    // owed for it before.
    void owe(const std::string& key, std::vector<Answer> answers,
             std::optional<HeldFile> held = std::nullopt);
    // A new file under the name: the old one's answers would be read as its.
    void drop(const std::string& key);
    void clear() noexcept { owed_.clear(); }
    bool empty() const noexcept { return owed_.empty(); }
    bool owes(const std::string& key) const;

    // Writes every answer owed and syncs the folders written into; returns,
    // in the order owed, what is now wholly on the disk and is no longer
    // owed. An answer refused stays owed, told through `refused`.
    std::vector<Settled> write(const Refused& refused = {});

  private:
    struct Owed {
        std::string key;
        std::vector<Answer> answers;
        std::optional<HeldFile> held;
        std::vector<std::filesystem::path> written;
        // Folders written into whose sync is still to come.
        std::set<std::filesystem::path> unsynced;
    };
    // One answer whole, its bytes synced; false with error set.
    bool writeOne(const Answer& answer, int& error);
    static bool keptAsItIs(const Answer& answer);

    DiskCalls& calls_;
    std::vector<Owed> owed_;
};
