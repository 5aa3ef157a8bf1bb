#include "intake/NamedFileRemoval.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

constexpr const char* kPrefix = ".kastra-removing-";

std::filesystem::path privateNameFor(const std::filesystem::path& path) {
    static std::atomic<unsigned> counter{0};
    return path.parent_path() /
           (kPrefix + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)));
}

// Never replaces what holds the target name. Where the file system has no
// such rename, a hard link does the same in two steps.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

}  // namespace

bool NamedFileRemoval::isPrivateName(const std::string& name) {
    return name.rfind(kPrefix, 0) == 0;
}

NamedFileRemoval::Result NamedFileRemoval::remove(const std::filesystem::path& path,
                                                  std::uint64_t device, std::uint64_t inode,
                                                  int& error) {
    return takeAside(path, device, inode, error, [](const std::filesystem::path& aside) {
        return ::unlink(aside.c_str()) == 0;
    });
}

NamedFileRemoval::Result NamedFileRemoval::move(const std::filesystem::path& path,
                                                const std::filesystem::path& destination,
                                                std::uint64_t device, std::uint64_t inode,
                                                int& error) {
    return takeAside(path, device, inode, error, [&](const std::filesystem::path& aside) {
        return ::rename(aside.c_str(), destination.c_str()) == 0;
    });
}

NamedFileRemoval::Result NamedFileRemoval::takeAside(
    const std::filesystem::path& path, std::uint64_t device, std::uint64_t inode, int& error,
    const std::function<bool(const std::filesystem::path&)>& finish) {
    const std::filesystem::path aside = privateNameFor(path);
    if (!renameNoReplace(path, aside)) {
        error = errno;
        return Result::Failed;
    }
    struct stat st {};
    const bool same = ::lstat(aside.c_str(), &st) == 0 &&
                      static_cast<std::uint64_t>(st.st_dev) == device &&
                      static_cast<std::uint64_t>(st.st_ino) == inode;
    if (same && finish(aside)) {
        return Result::Removed;
    }
    error = same ? errno : 0;
    // Back under its name, unless yet another file took the name meanwhile:
    // that one is not overwritten, and this one waits under the private name.
    if (!renameNoReplace(aside, path) && error == 0) {
        error = errno;
        return Result::Failed;
    }
    return same ? Result::Failed : Result::Replaced;
}
