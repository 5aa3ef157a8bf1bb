#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/RefusedSystemReads.h"

namespace {

// One range at a time, set while no read of it is under way.
struct Refusal {
    std::atomic<bool> armed{false};
    dev_t device = 0;
    ino64_t inode = 0;
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::atomic<int> left{0};  // negative: every time
    std::atomic<int> refused{0};
};

Refusal& refusal() {
    static Refusal state;
    return state;
}

bool arm(const char* file, std::int64_t offset, std::int64_t length, int times) {
    // 64-bit: a large inode number fails the 32-bit call.
    struct stat64 st {};
    if (::stat64(file, &st) != 0) {
        return false;
    }
    Refusal& r = refusal();
    r.armed = false;
    r.device = st.st_dev;
    r.inode = st.st_ino;
    r.from = offset;
    r.to = offset + length;
    r.left = times;
    r.armed = true;
    return true;
}

bool refuses(int fd, std::int64_t offset, std::size_t size) {
    Refusal& r = refusal();
    if (!r.armed) {
        return false;
    }
    struct stat64 st {};
    if (::fstat64(fd, &st) != 0 || st.st_dev != r.device || st.st_ino != r.inode ||
        offset >= r.to || offset + static_cast<std::int64_t>(size) <= r.from) {
        return false;
    }
    int left = r.left.load();
    do {
        if (left == 0) {
            return false;
        }
    } while (left > 0 && !r.left.compare_exchange_weak(left, left - 1));
    ++r.refused;
    errno = EIO;
    return true;
}

template <class Call>
Call next(const char* name) {
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

// The shim's range, given to the program it is loaded into.
[[gnu::constructor]] void fromEnvironment() {
    const char* given = std::getenv("KASTRA_REFUSED_READS");
    if (given == nullptr) {
        return;
    }
    std::istringstream in(given);
    std::string file;
    std::int64_t offset = 0;
    std::int64_t length = 0;
    if (in >> file >> offset >> length) {
        arm(file.c_str(), offset, length, -1);
    }
}

// How many reads the shim refused, told at the program's end for a test
// that counts what a program's reads cost.
[[gnu::destructor]] void tellRefused() {
    const char* count = std::getenv("KASTRA_REFUSED_READS_COUNT");
    std::FILE* out = count != nullptr ? std::fopen(count, "w") : nullptr;
    if (out != nullptr) {
        std::fprintf(out, "%d\n", refusal().refused.load());
        std::fclose(out);
    }
}

}  // namespace

extern "C" {

// Both read calls, whichever the libraries use (SQLite: pread64, also on a
// 32-bit system). Seen by them whatever the program's visibility.
[[gnu::visibility("default")]] ssize_t pread64(int fd, void* out, std::size_t size,
                                               off64_t offset) {
    using Call = ssize_t (*)(int, void*, std::size_t, off64_t);
    static const Call real = next<Call>("pread64");
    return refuses(fd, offset, size) ? -1 : real(fd, out, size, offset);
}

// With 64-bit offsets on a 32-bit system pread is pread64 by another name.
#ifndef __USE_FILE_OFFSET64
[[gnu::visibility("default")]] ssize_t pread(int fd, void* out, std::size_t size, off_t offset) {
    using Call = ssize_t (*)(int, void*, std::size_t, off_t);
    static const Call real = next<Call>("pread");
    return refuses(fd, offset, size) ? -1 : real(fd, out, size, offset);
}
#endif
}

namespace receipt_test {

RefusedSystemReads::RefusedSystemReads(const std::filesystem::path& file, std::int64_t offset,
                                       std::int64_t length, int times) {
    if (!arm(file.c_str(), offset, length, times)) {
        std::abort();
    }
}

RefusedSystemReads::~RefusedSystemReads() {
    refusal().armed = false;
}

int RefusedSystemReads::refused() {
    return refusal().refused;
}

}  // namespace receipt_test
