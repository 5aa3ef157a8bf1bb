/*
 * Collects printed files with the folders they left. When a sync is due, each distinct folder is
 * synced once, the files whose folders all synced are handed back, and the rest wait for the next
 * try under the retry wait.
 */
#include "intake/LeavingFiles.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <utility>

LeavingFiles::LeavingFiles(DiskCalls& calls, const FolderClaim* claim, RetryWait::Clock now)
    : calls_(calls), claim_(claim), now_(RetryWait::orSystem(std::move(now))) {}

void LeavingFiles::left(const PrintedFileJournal::FileIdentity& file,
                        std::vector<std::filesystem::path> folders) {
    leaving_.push_back({file, std::move(folders)});
}

bool LeavingFiles::syncOne(const std::filesystem::path& folder) {
    if (claim_ != nullptr && claim_->held() && folder == claim_->folder()) {
        return claim_->sync(calls_);
    }
    return calls_.syncFolder(folder);
}

LeavingFiles::Synced LeavingFiles::sync(bool evenIfWaiting) {
    Synced synced;
    const RetryWait::TimePoint now = now_();
    if (leaving_.empty() || (!evenIfWaiting && !retry_.due(now))) {
        return synced;
    }
    // Whether each folder reached the disk, synced once for all.
    std::map<std::filesystem::path, bool> folders;
    for (const Leaving& leaving : leaving_) {
        for (const std::filesystem::path& folder : leaving.folders) {
            folders.emplace(folder, false);
        }
    }
    for (auto& [folder, done] : folders) {
        done = syncOne(folder);
        // Only the first failing folder in the map's path order is reported, with the errno its
        // sync left.
        if (!done && synced.failedFolder.empty()) {
            synced.error = errno;
            synced.failedFolder = folder;
        }
    }
    const auto onDisk = [&](const Leaving& leaving) {
        return std::all_of(leaving.folders.begin(), leaving.folders.end(),
                           [&](const std::filesystem::path& folder) { return folders[folder]; });
    };
    // A file leaves the list only when all its folders synced: one moved from A into B, with A
    // synced and B failed, stays for the next sync.
    for (auto it = leaving_.begin(); it != leaving_.end();) {
        if (onDisk(*it)) {
            synced.files.push_back(std::move(it->file));
            it = leaving_.erase(it);
        } else {
            ++it;
        }
    }
    if (synced.failedFolder.empty()) {
        retry_.succeeded();
    } else {
        // True only when the retry wait was not already failing, so a repeating failure is told
        // once.
        synced.firstFailure = !retry_.failing();
        retry_.failed(now);
    }
    return synced;
}
