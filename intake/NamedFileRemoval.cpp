#include "intake/NamedFileRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <system_error>

#include "intake/ReceiptFile.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = ".kastra-removing-";
// Characters of the boot id kept in a private name: enough to tell boots
// apart, short enough to leave the name well within NAME_MAX.
constexpr std::size_t kBootChars = 8;

std::string bootId() {
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    std::string kept;
    for (const char c : id) {
        if (c != '-' && kept.size() < kBootChars) {
            kept += c;
        }
    }
    return kept.empty() ? std::string("0") : kept;
}

// The start time of a process, in clock ticks since boot (field 22 of its
// stat line, after the command name in parentheses, which may hold blanks).
std::optional<std::uint64_t> startTime(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) {
        return std::nullopt;
    }
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::istringstream fields(line.substr(close + 1));
    std::string field;
    // Fields 3 to 21 come before it.
    for (int i = 3; i <= 21 && fields >> field; ++i) {
    }
    std::uint64_t start = 0;
    if (!(fields >> start)) {
        return std::nullopt;
    }
    return start;
}

// name with "_<n>" before its extension, cut to fit a file name's length at
// a character's start.
std::string besideName(const std::string& name, unsigned n) {
    const std::size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > 0;
    std::string stem = hasExtension ? name.substr(0, dot) : name;
    // Appended piece by piece: GCC 12 at -O3 sees an overlapping copy that
    // cannot happen in "_" + std::to_string(n) (-Wrestrict).
    std::string number("_");
    number.append(std::to_string(n));
    std::string tail = number;
    if (hasExtension) {
        tail.append(name, dot, std::string::npos);
    }
    if (tail.size() >= NAME_MAX) {
        return number;
    }
    if (stem.size() + tail.size() > NAME_MAX) {
        stem.resize(NAME_MAX - tail.size());
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) {
            stem.pop_back();
        }
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) {
            stem.pop_back();
        }
    }
    return stem + tail;
}

// Through std::filesystem, whose listing also works where 32-bit readdir()
// cannot tell a folder's large offsets.
std::vector<std::string> entriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    for (; !error && listing != fs::directory_iterator(); listing.increment(error)) {
        names.push_back(listing->path().filename().string());
    }
    return names;
}

}  // namespace

bool NamedFileRemoval::isPrivateName(const std::string& name) {
    return name.rfind(kPrefix, 0) == 0;
}

NamedFileRemoval::Owner NamedFileRemoval::self() {
    static const Owner owner{bootId(), startTime(::getpid()).value_or(0), ::getpid()};
    // A child made by fork() is another owner.
    if (owner.pid != ::getpid()) {
        return {bootId(), startTime(::getpid()).value_or(0), ::getpid()};
    }
    return owner;
}

std::string NamedFileRemoval::privateName(const Owner& owner, unsigned n) {
    return kPrefix + owner.boot + "-" + std::to_string(owner.start) + "-" +
           std::to_string(owner.pid) + "-" + std::to_string(n);
}

std::optional<NamedFileRemoval::Owner> NamedFileRemoval::ownerOf(const std::string& privateFolder) {
    std::istringstream fields(privateFolder.substr(std::string(kPrefix).size()));
    Owner owner;
    std::string start, pid, counter;
    if (!std::getline(fields, owner.boot, '-') || !std::getline(fields, start, '-') ||
        !std::getline(fields, pid, '-') || !std::getline(fields, counter) || owner.boot.empty()) {
        return std::nullopt;
    }
    try {
        std::size_t used = 0;
        owner.start = std::stoull(start, &used);
        if (used != start.size()) {
            return std::nullopt;
        }
        owner.pid = static_cast<pid_t>(std::stol(pid, &used));
        if (used != pid.size()) {
            return std::nullopt;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return owner;
}

bool NamedFileRemoval::alive(const Owner& owner) {
    // Another boot, or another process under the same id since: gone.
    return owner.boot == self().boot && startTime(owner.pid) == owner.start;
}

NamedFileRemoval::Result NamedFileRemoval::remove(const fs::path& path, std::uint64_t device,
                                                  std::uint64_t inode, int& error,
                                                  DiskCalls& calls) {
    return takeAside(path, device, inode, error, calls,
                     [&](const fs::path& aside) { return calls.unlink(aside); });
}

NamedFileRemoval::Result NamedFileRemoval::move(const fs::path& path, const fs::path& destination,
                                                std::uint64_t device, std::uint64_t inode,
                                                int& error, DiskCalls& calls) {
    return takeAside(path, device, inode, error, calls,
                     [&](const fs::path& aside) { return calls.rename(aside, destination); });
}

NamedFileRemoval::Result NamedFileRemoval::takeAside(
    const fs::path& path, std::uint64_t device, std::uint64_t inode, int& error, DiskCalls& calls,
    const std::function<bool(const fs::path&)>& finish) {
    static std::atomic<unsigned> counter{0};
    // A private folder that could not be removed (a folder that keeps every
    // name it is given, as an append-only one does) is used again by the
    // next removal there: retries leave one such folder, not one each. One
    // removal at a time uses it.
    static std::mutex kept;
    static std::map<fs::path, fs::path> leftBehind;
    const std::lock_guard lock(kept);
    const fs::path folder = path.parent_path();
    fs::path privateFolder;
    if (const auto left = leftBehind.find(folder); left != leftBehind.end()) {
        struct stat held {};
        if (::lstat(left->second.c_str(), &held) == 0 && S_ISDIR(held.st_mode)) {
            privateFolder = left->second;
        }
        leftBehind.erase(left);
    }
    if (privateFolder.empty()) {
        privateFolder = folder / privateName(self(), counter.fetch_add(1));
        if (::mkdir(privateFolder.c_str(), 0700) != 0) {
            error = errno;
            return Result::Failed;
        }
    }
    const auto removePrivateFolder = [&] {
        if (::rmdir(privateFolder.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY) {
            leftBehind[folder] = privateFolder;
        }
    };
    // The file keeps its own name inside: whatever happens next, the name
    // it came from is known.
    const fs::path aside = privateFolder / path.filename();
    if (!calls.renameNoReplace(path, aside)) {
        error = errno;
        removePrivateFolder();
        return Result::Failed;
    }
    struct stat st {};
    const bool same = ::lstat(aside.c_str(), &st) == 0 &&
                      static_cast<std::uint64_t>(st.st_dev) == device &&
                      static_cast<std::uint64_t>(st.st_ino) == inode;
    Result result = Result::Removed;
    if (!same || !finish(aside)) {
        error = same ? errno : 0;
        result = same ? Result::Failed : Result::Replaced;
        // Back under its name; when yet another file took the name meanwhile,
        // that one is not overwritten and this one goes beside it.
        if (!putBack(aside, folder, path.filename().string(), calls) && error == 0) {
            error = errno;
            result = Result::Failed;
        }
    }
    removePrivateFolder();
    return result;
}

std::optional<std::string> NamedFileRemoval::putBack(const fs::path& aside, const fs::path& folder,
                                                     const std::string& name, DiskCalls& calls) {
    if (calls.renameNoReplace(aside, folder / name)) {
        return name;
    }
    for (unsigned n = 1; errno == EEXIST && n < 1000; ++n) {
        const std::string beside = besideName(name, n);
        if (calls.renameNoReplace(aside, folder / beside)) {
            return beside;
        }
    }
    return std::nullopt;
}

std::vector<NamedFileRemoval::Leftover> NamedFileRemoval::settleLeftovers(
    const fs::path& folder, PrintedFileJournal& journal, const Finish& finish, DiskCalls& calls) {
    std::vector<Leftover> settled;
    for (const std::string& entry : entriesOf(folder)) {
        const fs::path privateFolder = folder / entry;
        struct stat st {};
        if (!isPrivateName(entry) || ::lstat(privateFolder.c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode)) {
            continue;
        }
        const std::optional<Owner> owner = ownerOf(entry);
        if (!owner || alive(*owner)) {
            continue;
        }
        for (const std::string& name : entriesOf(privateFolder)) {
            const fs::path aside = privateFolder / name;
            Leftover leftover;
            leftover.original = name;
            leftover.name = (fs::path(entry) / name).string();
            // Too big to be a receipt, it was never printed: not read whole.
            std::string ignored;
            const auto identity =
                ::lstat(aside.c_str(), &st) == 0 && st.st_size <= ReceiptFile::kMaxBytes
                    ? PrintedFileJournal::fingerprint(aside, ignored)
                    : std::nullopt;
            const PrintedFileJournal::Lookup lookup =
                identity ? journal.findPrinted(*identity) : PrintedFileJournal::Lookup{};
            // Whether it printed is unknown: put back it could print twice,
            // removed it could be lost unprinted. It stays where it is until
            // the record can tell.
            if (!lookup.read) {
                leftover.recordError = journal.lastError();
                settled.push_back(std::move(leftover));
                continue;
            }
            const std::optional<PrintedFileJournal::PrintedFile>& printed = lookup.printed;
            if (printed && finish(aside, name, *printed)) {
                // Forgotten once its removal is on the disk, which the
                // finish made in the private folder.
                if (calls.syncFolder(privateFolder)) {
                    journal.forget(printed->file);
                }
                leftover.outcome = Leftover::Outcome::Finished;
                settled.push_back(std::move(leftover));
                continue;
            }
            // A printed file that cannot go now is put where the watch finds
            // it, as one that could not be removed after its print is.
            if (const auto back = putBack(aside, folder, name, calls)) {
                leftover.outcome = Leftover::Outcome::Restored;
                leftover.name = *back;
            } else {
                leftover.error = errno;
            }
            settled.push_back(std::move(leftover));
        }
        ::rmdir(privateFolder.c_str());
    }
    return settled;
}
