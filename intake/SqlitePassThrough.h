/*
 * Supplies forwarding tables for an SQLite file system that wraps another. fileMethods builds an
 * sqlite3_io_methods in which every entry finds the wrapped file through the `below` template
 * argument and calls the same method on it with the same arguments. handOn fills every sqlite3_vfs
 * entry except xOpen the same way. Because `below` is a template argument rather than a captured
 * value, each lambda captures nothing and converts to the plain function pointer SQLite's tables
 * hold. A wrapper takes these tables and then overwrites only the entries it changes.
 */
#pragma once

#include <sqlite3.h>

// The calls of an SQLite file system that wraps another, each handed on
// unchanged to what it wraps: a wrapper takes these, then sets its own for
// the few calls it changes. `below` finds the wrapped file or file system.
class SqlitePassThrough {
  public:
    // A file's methods, of SQLite's method version `version`. Its close
    // leaves the wrapping file closed too.
    template <sqlite3_file* (*below)(sqlite3_file*)>
    static sqlite3_io_methods fileMethods(int version) {
        // Value-initialised, so anything not set stays null. SQLite reads members past those of
        // its iVersion only when the version allows them: version 2 adds the shared-memory calls
        // and version 3 adds xFetch and xUnfetch.
        sqlite3_io_methods m{};
        m.iVersion = version;
        m.xClose = [](sqlite3_file* f) {
            // The wrapped close runs first and its result is returned whatever it is. Clearing
            // pMethods then marks the wrapping file closed, so SQLite sends no second close down
            // to the wrapped one.
            const int result = below(f)->pMethods->xClose(below(f));
            f->pMethods = nullptr;
            return result;
        };
        m.xRead = [](sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
            // Each forwarder calls below(f) twice, once for the method table and once for the file
            // handed on. Both calls must find the same wrapped file.
            return below(f)->pMethods->xRead(below(f), out, amount, offset);
        };
        m.xWrite = [](sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
            return below(f)->pMethods->xWrite(below(f), in, amount, offset);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            return below(f)->pMethods->xTruncate(below(f), size);
        };
        m.xSync = [](sqlite3_file* f, int flags) {
            return below(f)->pMethods->xSync(below(f), flags);
        };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            return below(f)->pMethods->xFileSize(below(f), size);
        };
        m.xLock = [](sqlite3_file* f, int level) {
            return below(f)->pMethods->xLock(below(f), level);
        };
        m.xUnlock = [](sqlite3_file* f, int level) {
            return below(f)->pMethods->xUnlock(below(f), level);
        };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return below(f)->pMethods->xCheckReservedLock(below(f), out);
        };
        // Every file control goes down unchanged, including ones the wrapper has no use for, so
        // their answers, not-found included, come from the wrapped file.
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return below(f)->pMethods->xFileControl(below(f), op, arg);
        };
        m.xSectorSize = [](sqlite3_file* f) { return below(f)->pMethods->xSectorSize(below(f)); };
        m.xDeviceCharacteristics = [](sqlite3_file* f) {
            return below(f)->pMethods->xDeviceCharacteristics(below(f));
        };
        // The shared-memory calls go to the wrapped file, so the shared index lives wherever that
        // file puts it.
        m.xShmMap = [](sqlite3_file* f, int region, int size, int extend, void volatile** out) {
            return below(f)->pMethods->xShmMap(below(f), region, size, extend, out);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return below(f)->pMethods->xShmLock(below(f), offset, n, flags);
        };
        // xShmBarrier returns nothing, so this forwarder returns nothing either.
        m.xShmBarrier = [](sqlite3_file* f) { below(f)->pMethods->xShmBarrier(below(f)); };
        m.xShmUnmap = [](sqlite3_file* f, int remove) {
            return below(f)->pMethods->xShmUnmap(below(f), remove);
        };
        // Memory-mapped reads and their release also pass through, so pages come straight from the
        // wrapped file.
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
            return below(f)->pMethods->xFetch(below(f), offset, amount, out);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 offset, void* page) {
            return below(f)->pMethods->xUnfetch(below(f), offset, page);
        };
        return m;
    }

    // Every call of the file system but xOpen (and its sizes and name, which
    // the wrapper sets).
    template <sqlite3_vfs* (*below)(sqlite3_vfs*)>
    static void handOn(sqlite3_vfs& vfs) {
        // Here `v` is the wrapper's own sqlite3_vfs, and below(v) finds the wrapped one. Each call
        // passes the wrapped file system as its own first argument, never the wrapper.
        vfs.xDelete = [](sqlite3_vfs* v, const char* name, int sync) {
            return below(v)->xDelete(below(v), name, sync);
        };
        vfs.xAccess = [](sqlite3_vfs* v, const char* name, int flags, int* out) {
            return below(v)->xAccess(below(v), name, flags, out);
        };
        // Full path names come from the wrapped file system, so the names the wrapper later
        // receives are the ones that file system would produce.
        vfs.xFullPathname = [](sqlite3_vfs* v, const char* name, int size, char* out) {
            return below(v)->xFullPathname(below(v), name, size, out);
        };
        vfs.xDlOpen = [](sqlite3_vfs* v, const char* name) {
            return below(v)->xDlOpen(below(v), name);
        };
        vfs.xDlError = [](sqlite3_vfs* v, int size, char* out) {
            below(v)->xDlError(below(v), size, out);
        };
        vfs.xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) {
            return below(v)->xDlSym(below(v), handle, symbol);
        };
        vfs.xDlClose = [](sqlite3_vfs* v, void* handle) { below(v)->xDlClose(below(v), handle); };
        vfs.xRandomness = [](sqlite3_vfs* v, int size, char* out) {
            return below(v)->xRandomness(below(v), size, out);
        };
        vfs.xSleep = [](sqlite3_vfs* v, int micro) { return below(v)->xSleep(below(v), micro); };
        vfs.xCurrentTime = [](sqlite3_vfs* v, double* now) {
            return below(v)->xCurrentTime(below(v), now);
        };
        // The last error is asked of the wrapped file system, since it made the failing system
        // calls.
        vfs.xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
            return below(v)->xGetLastError(below(v), size, out);
        };
        vfs.xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* now) {
            return below(v)->xCurrentTimeInt64(below(v), now);
        };
    }
};
