#include "intake/OwedAnswers.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "intake/WholeFileWriter.h"

OwedAnswers::OwedAnswers(DiskCalls& calls, RetryWait::Clock now)
    : calls_(calls), now_(RetryWait::orSystem(std::move(now))) {}

void OwedAnswers::owe(const std::string& key, std::vector<Answer> answers,
                      std::optional<HeldFile> held) {
    drop(key);
    owed_.push_back({key, std::move(answers), std::move(held), {}, {}});
}

void OwedAnswers::drop(const std::string& key) {
    owed_.erase(std::remove_if(owed_.begin(), owed_.end(),
                               [&](const Owed& owed) { return owed.key == key; }),
                owed_.end());
}

bool OwedAnswers::owes(const std::string& key) const {
    return std::any_of(owed_.begin(), owed_.end(),
                       [&](const Owed& owed) { return owed.key == key; });
}

bool OwedAnswers::keptAsItIs(const Answer& answer) {
    std::error_code ignored;
    return answer.keepExisting && std::filesystem::symlink_status(answer.target, ignored).type() !=
                                      std::filesystem::file_type::not_found;
}

bool OwedAnswers::writeOne(const Answer& answer, int& error) {
    return WholeFileWriter::write(
               answer.target, std::vector<unsigned char>(answer.bytes.begin(), answer.bytes.end()),
               &error, WholeFileWriter::Sync::Data, calls_) == WholeFileWriter::Result::Written;
}

std::vector<OwedAnswers::Settled> OwedAnswers::write(const Refused& refused) {
    const RetryWait::TimePoint now = now_();
    enum class Step { Unwritten, Kept, Written };
    // The entries tried in this pass, and what became of each answer.
    std::vector<bool> tried(owed_.size(), false);
    std::vector<std::vector<Step>> steps(owed_.size());
    std::set<std::filesystem::path> folders;
    for (std::size_t i = 0; i < owed_.size(); ++i) {
        Owed& owed = owed_[i];
        if (!owed.retry.due(now)) {
            continue;
        }
        tried[i] = true;
        for (const Answer& answer : owed.answers) {
            int error = 0;
            // One already there is that print's own; it was written before a
            // restart, whose crash may have come before its folder's sync, so
            // it is on the disk only once that folder is synced here.
            if (keptAsItIs(answer)) {
                steps[i].push_back(Step::Kept);
                folders.insert(answer.target.parent_path());
            } else if (writeOne(answer, error)) {
                steps[i].push_back(Step::Written);
                folders.insert(answer.target.parent_path());
            } else {
                steps[i].push_back(Step::Unwritten);
                if (refused) {
                    refused(owed.key, answer, Failure::Write, error);
                }
            }
        }
    }
    // The new names reach the disk with their folders: one sync a folder for
    // the whole pass.
    std::map<std::filesystem::path, int> unsynced;
    for (const std::filesystem::path& folder : folders) {
        if (!calls_.syncFolder(folder)) {
            unsynced.emplace(folder, errno);
        }
    }
    std::vector<Settled> settled;
    for (std::size_t i = 0; i < owed_.size(); ++i) {
        Owed& owed = owed_[i];
        if (!tried[i]) {
            continue;
        }
        std::vector<Answer> still;
        bool synced = true;
        for (std::size_t a = 0; a < owed.answers.size(); ++a) {
            Answer& answer = owed.answers[a];
            const auto failed = unsynced.find(answer.target.parent_path());
            if (steps[i][a] != Step::Unwritten && failed == unsynced.end()) {
                owed.written.push_back(answer.target);
                continue;
            }
            if (steps[i][a] != Step::Unwritten) {
                // Its name may not survive a power cut, nor its bytes a disk
                // that failed: written again, whole, at the next try; one
                // kept stays the print's own and waits for its folder's sync.
                synced = false;
                answer.keepExisting = steps[i][a] == Step::Kept;
                if (refused) {
                    refused(owed.key, answer, Failure::FolderSync, failed->second);
                }
            }
            still.push_back(std::move(answer));
        }
        owed.answers = std::move(still);
        if (synced) {
            owed.retry.succeeded();
        } else {
            owed.retry.failed(now);
        }
    }
    for (auto owed = owed_.begin(); owed != owed_.end();) {
        if (!owed->answers.empty()) {
            ++owed;
            continue;
        }
        settled.push_back({owed->key, std::move(owed->written), std::move(owed->held)});
        owed = owed_.erase(owed);
    }
    return settled;
}
