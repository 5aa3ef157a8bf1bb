#include "intake/RefusalCountingVfs.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>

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
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = [](sqlite3_file* f) {
        const int result = real(f)->pMethods->xClose(real(f));
        sqlite3_free(real(f));
        f->pMethods = nullptr;
        return result;
    };
    m.xRead = &read;
    m.xWrite = [](sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
        return real(f)->pMethods->xWrite(real(f), in, amount, offset);
    };
    m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        return real(f)->pMethods->xTruncate(real(f), size);
    };
    m.xSync = [](sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
    m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
        return real(f)->pMethods->xFileSize(real(f), size);
    };
    m.xLock = [](sqlite3_file* f, int level) { return real(f)->pMethods->xLock(real(f), level); };
    m.xUnlock = [](sqlite3_file* f, int level) {
        return real(f)->pMethods->xUnlock(real(f), level);
    };
    m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
        return real(f)->pMethods->xCheckReservedLock(real(f), out);
    };
    m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return real(f)->pMethods->xFileControl(real(f), op, arg);
    };
    m.xSectorSize = [](sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); };
    m.xDeviceCharacteristics = [](sqlite3_file* f) {
        return real(f)->pMethods->xDeviceCharacteristics(real(f));
    };
    m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
        return real(f)->pMethods->xShmMap(real(f), region, size, extend, out);
    };
    m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
    };
    m.xShmBarrier = [](sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); };
    m.xShmUnmap = [](sqlite3_file* f, int remove) {
        return real(f)->pMethods->xShmUnmap(real(f), remove);
    };
    m.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return real(f)->pMethods->xFetch(real(f), offset, amount, out);
    };
    m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
        return real(f)->pMethods->xUnfetch(real(f), offset, page);
    };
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

sqlite3_vfs makeSystem() {
    sqlite3_vfs vfs{};
    vfs.iVersion = 2;
    vfs.szOsFile = static_cast<int>(sizeof(File));
    vfs.mxPathname = defaultSystem()->mxPathname;
    vfs.zName = "kastra-read-refusals";
    vfs.xOpen = &open;
    vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) {
        return defaultSystem()->xDelete(defaultSystem(), name, sync);
    };
    vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
        return defaultSystem()->xAccess(defaultSystem(), name, flags, out);
    };
    vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int size, char* out) {
        return defaultSystem()->xFullPathname(defaultSystem(), name, size, out);
    };
    vfs.xDlOpen = [](sqlite3_vfs*, const char* name) {
        return defaultSystem()->xDlOpen(defaultSystem(), name);
    };
    vfs.xDlError = [](sqlite3_vfs*, int size, char* out) {
        defaultSystem()->xDlError(defaultSystem(), size, out);
    };
    vfs.xDlSym = [](sqlite3_vfs*, void* handle, const char* symbol) {
        return defaultSystem()->xDlSym(defaultSystem(), handle, symbol);
    };
    vfs.xDlClose = [](sqlite3_vfs*, void* handle) {
        defaultSystem()->xDlClose(defaultSystem(), handle);
    };
    vfs.xRandomness = [](sqlite3_vfs*, int size, char* out) {
        return defaultSystem()->xRandomness(defaultSystem(), size, out);
    };
    vfs.xSleep = [](sqlite3_vfs*, int micro) {
        return defaultSystem()->xSleep(defaultSystem(), micro);
    };
    vfs.xCurrentTime = [](sqlite3_vfs*, double* now) {
        return defaultSystem()->xCurrentTime(defaultSystem(), now);
    };
    vfs.xGetLastError = [](sqlite3_vfs*, int size, char* out) {
        return defaultSystem()->xGetLastError(defaultSystem(), size, out);
    };
    vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* now) {
        return defaultSystem()->xCurrentTimeInt64(defaultSystem(), now);
    };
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
