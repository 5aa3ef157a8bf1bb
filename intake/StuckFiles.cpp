/*
 * Keeps held files in a map keyed by path. Each entry holds the printed file's identity, a
 * RetryWait and a copied flag that is only ever set. Every query first checks that the entry is
 * still the very file: against a given identity through sameFile, or against the disk through
 * lstat and unchangedAs in waiting and due. An entry that fails the check is erased on the spot.
 */
#include "intake/StuckFiles.h"

#include <sys/stat.h>

#include <utility>

// An empty clock is replaced by the system's through RetryWait::orSystem.
StuckFiles::StuckFiles(Clock now) : now_(RetryWait::orSystem(std::move(now))) {}

bool StuckFiles::hold(const PrintedFileJournal::PrintedFile& printed) {
    // try_emplace leaves an existing entry as it is, so holding the same file again keeps its wait
    // and its copied flag.
    const auto [it, added] = held_.try_emplace(printed.file.path, Held{printed, {}});
    // A different file under the same path replaces the entry with a fresh wait, and is reported
    // as new.
    if (!added && !it->second.printed.file.sameFile(printed.file)) {
        it->second = Held{printed, {}};
        return true;
    }
    return added;
}

void StuckFiles::failed(const PrintedFileJournal::FileIdentity& file, bool copied) {
    const auto it = held_.find(file.path);
    // A failure for a path not held, or for another file now under it, is ignored.
    if (it == held_.end() || !it->second.printed.file.sameFile(file)) {
        return;
    }
    Held& held = it->second;
    held.retry.failed(now_());
    // Once set, copied stays set until the entry is erased.
    held.copied = held.copied || copied;
}

std::optional<PrintedFileJournal::PrintedFile> StuckFiles::printed(
    const PrintedFileJournal::FileIdentity& file) {
    const auto it = held_.find(file.path);
    if (it == held_.end()) {
        return std::nullopt;
    }
    if (!it->second.printed.file.sameFile(file)) {
        held_.erase(it);
        return std::nullopt;
    }
    return it->second.printed;
}

void StuckFiles::left(const std::string& path) {
    held_.erase(path);
}

bool StuckFiles::stillThere(Map::iterator& it) {
    struct stat seen {};
    // lstat looks at a link itself, not at its target. A name that is gone or changed drops the
    // entry.
    if (::lstat(it->first.c_str(), &seen) == 0 && it->second.printed.file.unchangedAs(seen)) {
        return true;
    }
    // erase returns the next entry, so due() moves on without incrementing.
    it = held_.erase(it);
    return false;
}

bool StuckFiles::waiting(const std::string& path) {
    auto it = held_.find(path);
    return it != held_.end() && stillThere(it) && !it->second.retry.due(now_());
}

std::vector<PrintedFileJournal::PrintedFile> StuckFiles::due() {
    std::vector<PrintedFileJournal::PrintedFile> due;
    const auto now = now_();
    // Only a file whose wait is over is looked at.
    for (auto it = held_.begin(); it != held_.end();) {
        // An entry still waiting is skipped without touching the disk.
        if (!it->second.retry.due(now)) {
            ++it;
        } else if (stillThere(it)) {
            due.push_back(it->second.printed);
            ++it;
        }
    }
    return due;
}

bool StuckFiles::copied(const std::string& path) const {
    const auto it = held_.find(path);
    return it != held_.end() && it->second.copied;
}
