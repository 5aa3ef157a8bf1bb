/*
 * Walks every numeric entry of /proc, stats each of its numbered descriptors to find one open on
 * the given device and inode, and then reads that descriptor's fdinfo to see whether it was opened
 * for writing. Directory closes each opened folder on every way out of the loops. A process,
 * descriptor or fdinfo that cannot be opened or read is passed over, so it reads as not writing.
 */
#include "intake/OpenForWritingCheck.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// An empty name is refused; "self" and "." fail the digit test and are skipped.
bool isNumber(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (*name < '0' || *name > '9') {
            return false;
        }
    }
    return true;
}

// The "flags:" line of an fdinfo entry holds the open flags in octal.
bool writesThrough(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    std::string key;
    std::string value;
    while (in >> key >> value) {
        if (key == "flags:") {
            // Base 8: "0100002" masked by O_ACCMODE gives 2, O_RDWR, so true.
            const unsigned long flags = std::strtoul(value.c_str(), nullptr, 8);
            return (flags & O_ACCMODE) == O_WRONLY || (flags & O_ACCMODE) == O_RDWR;
        }
    }
    return false;
}

class Directory {
  public:
    explicit Directory(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~Directory() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    DIR* get() const { return dir_; }

  private:
    DIR* dir_;
};

}  // namespace

bool OpenForWritingCheck::isOpenForWriting(std::uint64_t device, std::uint64_t inode) {
    Directory proc("/proc");
    if (proc.get() == nullptr) {
        return false;
    }
    while (const dirent* process = ::readdir(proc.get())) {
        if (!isNumber(process->d_name)) {
            continue;
        }
        const std::string base = std::string("/proc/") + process->d_name;
        Directory fds(base + "/fd");
        if (fds.get() == nullptr) {
            continue;
        }
        while (const dirent* fd = ::readdir(fds.get())) {
            if (!isNumber(fd->d_name)) {
                continue;
            }
            struct stat st {};
            // stat follows the fd link to the open file; a descriptor closed meanwhile fails and
            // is skipped.
            if (::stat((base + "/fd/" + fd->d_name).c_str(), &st) != 0) {
                continue;
            }
            if (static_cast<std::uint64_t>(st.st_dev) == device &&
                static_cast<std::uint64_t>(st.st_ino) == inode &&
                writesThrough(base + "/fdinfo/" + fd->d_name)) {
                return true;
            }
        }
    }
    return false;
}
