#include "intake/OwedAnswers.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <system_error>
#include <utility>

#include "intake/WholeFileWriter.h"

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
    std::set<std::filesystem::path> folders;
    for (Owed& owed : owed_) {
        auto answer = owed.answers.begin();
        while (answer != owed.answers.end()) {
            int error = 0;
            // One already there reached the disk with the print it answers.
            if (keptAsItIs(*answer)) {
                owed.written.push_back(answer->target);
                answer = owed.answers.erase(answer);
                continue;
            }
            if (!writeOne(*answer, error)) {
                if (refused) {
                    refused(owed.key, *answer, error);
                }
                ++answer;
                continue;
            }
            owed.unsynced.insert(answer->target.parent_path());
            owed.written.push_back(answer->target);
            answer = owed.answers.erase(answer);
        }
        folders.insert(owed.unsynced.begin(), owed.unsynced.end());
    }
    // The new names reach the disk with their folders: one sync a folder for
    // the whole pass. A folder that cannot be synced is synced again on the
    // next pass, and its answers stay owed until then.
    for (const std::filesystem::path& folder : folders) {
        if (calls_.syncFolder(folder)) {
            for (Owed& owed : owed_) {
                owed.unsynced.erase(folder);
            }
        }
    }
    std::vector<Settled> settled;
    for (auto owed = owed_.begin(); owed != owed_.end();) {
        if (!owed->answers.empty() || !owed->unsynced.empty()) {
            ++owed;
            continue;
        }
        settled.push_back({owed->key, std::move(owed->written), std::move(owed->held)});
        owed = owed_.erase(owed);
    }
    return settled;
}
