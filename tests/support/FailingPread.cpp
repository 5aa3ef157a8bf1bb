// Preloaded into a program (LD_PRELOAD), fails its reads of one file as a
// disk fails a bad stretch, through the system's own read call: every pread
// of the file whose inode is KASTRA_FAIL_INODE that touches the bytes
// KASTRA_FAIL_FROM up to KASTRA_FAIL_TO fails with EIO. At the program's end
// the number of reads failed is written into the file KASTRA_FAIL_COUNT.

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

long long failFrom = -1;
long long failTo = -1;
unsigned long long failInode = 0;
long failed = 0;

bool fails(int fd, std::size_t size, long long offset) {
    if (failFrom < 0) {
        const char* from = std::getenv("KASTRA_FAIL_FROM");
        const char* to = std::getenv("KASTRA_FAIL_TO");
        const char* inode = std::getenv("KASTRA_FAIL_INODE");
        if (from == nullptr || to == nullptr || inode == nullptr) {
            return false;
        }
        failFrom = std::atoll(from);
        failTo = std::atoll(to);
        failInode = std::strtoull(inode, nullptr, 10);
    }
    struct stat seen {};
    if (::fstat(fd, &seen) != 0 || static_cast<unsigned long long>(seen.st_ino) != failInode) {
        return false;
    }
    if (offset < failTo && offset + static_cast<long long>(size) > failFrom) {
        ++failed;
        return true;
    }
    return false;
}

__attribute__((destructor)) void tell() {
    const char* count = std::getenv("KASTRA_FAIL_COUNT");
    std::FILE* out = count != nullptr ? std::fopen(count, "w") : nullptr;
    if (out != nullptr) {
        std::fprintf(out, "%ld\n", failed);
        std::fclose(out);
    }
}

}  // namespace

// Seen from outside the module, as the build hides all else.
extern "C" __attribute__((visibility("default"))) ssize_t pread64(int fd, void* into,
                                                                  std::size_t size,
                                                                  off64_t offset) {
    using Read = ssize_t (*)(int, void*, std::size_t, off64_t);
    static const Read real = reinterpret_cast<Read>(::dlsym(RTLD_NEXT, "pread64"));
    if (fails(fd, size, static_cast<long long>(offset))) {
        errno = EIO;
        return -1;
    }
    return real(fd, into, size, offset);
}

extern "C" __attribute__((visibility("default"))) ssize_t pread(int fd, void* into,
                                                                std::size_t size, off_t offset) {
    return pread64(fd, into, size, static_cast<off64_t>(offset));
}
