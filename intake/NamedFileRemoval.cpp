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

}  // namespace

bool NamedFileRemoval::isPrivateName(const std::string& name) {
    return name.rfind(kPrefix, 0) == 0;
}

NamedFileRemoval::Result NamedFileRemoval::remove(const std::filesystem::path& path,
                                                  std::uint64_t device, std::uint64_t inode,
                                                  int& error, DiskCalls& calls) {
    return takeAside(path, device, inode, error, calls,
                     [&](const std::filesystem::path& aside) { return calls.unlink(aside); });
}

NamedFileRemoval::Result NamedFileRemoval::move(const std::filesystem::path& path,
                                                const std::filesystem::path& destination,
                                                std::uint64_t device, std::uint64_t inode,
                                                int& error, DiskCalls& calls) {
    return takeAside(path, device, inode, error, calls, [&](const std::filesystem::path& aside) {
        return calls.rename(aside, destination);
    });
}

NamedFileRemoval::Result NamedFileRemoval::takeAside(
    const std::filesystem::path& path, std::uint64_t device, std::uint64_t inode, int& error,
    DiskCalls& calls, const std::function<bool(const std::filesystem::path&)>& finish) {
    const std::filesystem::path aside = privateNameFor(path);
    if (!calls.renameNoReplace(path, aside)) {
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
    if (!calls.renameNoReplace(aside, path) && error == 0) {
        error = errno;
        return Result::Failed;
    }
    return same ? Result::Failed : Result::Replaced;
}
