/*
 * Treats every all-digit entry of /proc as a process and every all-digit entry of its fd folder as
 * a descriptor. A descriptor counts when stat through its link reaches the given device and inode,
 * and its fdinfo flags show write access. The walk stops at the first descriptor that counts.
 */
#include "app/core/OpenFileWriters.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

bool isNumber(const char* name) {
    // Only all-digit names are process IDs or descriptor numbers. ".", ".." and "self" fail the
    // digit test, and an empty name is refused outright.
    if (*name == '\0') {
        return false;
    }
    for (; *name != '\0'; ++name) {
        if (!std::isdigit(static_cast<unsigned char>(*name))) {
            return false;
        }
    }
    return true;
}

// The open flags of a descriptor: the "flags:" line of its fdinfo, in octal.
bool openForWriting(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("flags:", 0) == 0) {
            // The text after "flags:" is octal, and strtol skips the blanks before it. For
            // example, "flags:\t0100001" masked with O_ACCMODE gives 1, which is O_WRONLY.
            const long flags = std::strtol(line.c_str() + 6, nullptr, 8);
            const long mode = flags & O_ACCMODE;
            return mode == O_WRONLY || mode == O_RDWR;
        }
    }
    // A missing flags line, or an fdinfo that can no longer be opened because the descriptor
    // closed, counts as not writing.
    return false;
}

}  // namespace

namespace OpenFileWriters {

bool AnyWriter(std::uint64_t device, std::uint64_t inode) {
    Dir proc(opendir("/proc"));
    if (!proc) {
        return false;
    }
    while (const dirent* process = readdir(proc.get())) {
        if (!isNumber(process->d_name)) {
            continue;
        }
        const std::string base = std::string("/proc/") + process->d_name;
        Dir fds(opendir((base + "/fd").c_str()));
        if (!fds) {
            continue;  // gone meanwhile, or not ours to look into
        }
        while (const dirent* fd = readdir(fds.get())) {
            if (!isNumber(fd->d_name)) {
                continue;
            }
            struct stat target {};
            // stat follows the descriptor's link to the open file itself.
            if (stat((base + "/fd/" + fd->d_name).c_str(), &target) != 0 ||
                static_cast<std::uint64_t>(target.st_dev) != device ||
                static_cast<std::uint64_t>(target.st_ino) != inode) {
                continue;
            }
            if (openForWriting(base + "/fdinfo/" + fd->d_name)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace OpenFileWriters
