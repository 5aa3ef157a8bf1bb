#include "intake/RefusalCountingVfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>

#include "intake/SqlitePassThrough.h"

namespace {

thread_local std::uint64_t refusedReads = 0;
thread_local int refusedError = 0;

// A file opened through the default file system of the moment (a test may
// put its own there), kept beside this one's header.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real(sqlite3_file* f) {
    return reinterpret_cast<File*>(f)->real;
}

sqlite3_vfs* defaultSystem() {
    return sqlite3_vfs_find(nullptr);
}

int read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
    const int result = real(f)->pMethods->xRead(real(f), out, amount, offset);
    // A short read is the end of the file, no refusal.
    if (result == SQLITE_IOERR_CORRUPTFS || result == SQLITE_IOERR_READ) {
        int error = errno;
        int kept = 0;
        if (real(f)->pMethods->xFileControl(real(f), SQLITE_FCNTL_LAST_ERRNO, &kept) == SQLITE_OK &&
            kept != 0) {
            error = kept;
        }
        ++refusedReads;
        refusedError = error != 0 ? error : EIO;
    }
    return result;
}

// Methods of each version: SQLite asks for no more than the real file's
// version offers.
sqlite3_io_methods methodsOf(int version) {
    sqlite3_io_methods m = SqlitePassThrough::fileMethods<&real>(version);
    m.xClose = [](sqlite3_file* f) {
        const int result = real(f)->pMethods->xClose(real(f));
        sqlite3_free(real(f));
        f->pMethods = nullptr;
        return result;
    };
    m.xRead = &read;
    return m;
}

const sqlite3_io_methods kMethods[] = {methodsOf(1), methodsOf(2), methodsOf(3)};

int open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    File& file = *reinterpret_cast<File*>(f);
    file.base.pMethods = nullptr;
    sqlite3_vfs* system = defaultSystem();
    file.real = static_cast<sqlite3_file*>(sqlite3_malloc(system->szOsFile));
    if (file.real == nullptr) {
        return SQLITE_NOMEM;
    }
    file.real->pMethods = nullptr;
    const int result = system->xOpen(system, name, file.real, flags, outFlags);
    const sqlite3_io_methods* methods = file.real->pMethods;
    if (methods == nullptr) {
        sqlite3_free(file.real);
        return result;
    }
    const int version = methods->iVersion < 1 ? 1 : methods->iVersion > 3 ? 3 : methods->iVersion;
    file.base.pMethods = &kMethods[version - 1];
    return result;
}

sqlite3_vfs* below(sqlite3_vfs*) {
    return defaultSystem();
}

sqlite3_vfs makeSystem() {
    sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(File));
    vfs.mxPathname = defaultSystem()->mxPathname;
    vfs.zName = "kastra-read-refusals";
    vfs.xOpen = &open;
    SqlitePassThrough::handOn<&below>(vfs);
    return vfs;
}

}  // namespace

const char* RefusalCountingVfs::fileSystem() {
    static sqlite3_vfs system = makeSystem();
    static const bool registered = sqlite3_vfs_register(&system, 0) == SQLITE_OK;
    return registered ? system.zName : nullptr;
}

std::uint64_t RefusalCountingVfs::count() noexcept {
    return refusedReads;
}

int RefusalCountingVfs::lastError() noexcept {
    return refusedError;
}
