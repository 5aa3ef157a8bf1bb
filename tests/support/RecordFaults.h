#pragma once

// Faults of the disk under the record of printed files: a page of an index
// or a table written over (as a bad disk or a stray write leaves it), a read
// of a page that fails with EIO once or gives garbage once, the file itself
// intact, the n-th read of a record (or of its header, or of its log)
// failing so, and writes that fail.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "intake/SqlitePassThrough.h"

namespace receipt_test {

// Where a b-tree of a database starts: its page size and the offset of its
// root page. Nothing may have the database open with changes in its log.
struct PageOf {
    std::int64_t pageSize = 0;
    std::int64_t offset = 0;
};

inline PageOf rootPageOf(const std::filesystem::path& database, const std::string& tree) {
    PageOf page;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << database;
        sqlite3_close(db);
        return page;
    }
    const auto integer = [&](const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        std::int64_t value = 0;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            value = sqlite3_column_int64(statement, 0);
        }
        sqlite3_finalize(statement);
        return value;
    };
    page.pageSize = integer("PRAGMA page_size");
    const std::int64_t root =
        integer("SELECT rootpage FROM sqlite_schema WHERE name = '" + tree + "'");
    sqlite3_close(db);
    EXPECT_GT(root, 1) << tree;
    page.offset = (root - 1) * page.pageSize;
    return page;
}

// Writes garbage over the page at `offset` of the database.
inline void overwritePage(const std::filesystem::path& database, const PageOf& page) {
    ASSERT_GT(page.pageSize, 0);
    std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(page.offset);
    const std::string garbage(static_cast<std::size_t>(page.pageSize), '\xA5');
    file.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(file.good());
}

// What SQLite's integrity_check says of the database (with its log), its
// lines run together; "ok" for a whole one.
inline std::string integrity(const std::filesystem::path& database) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string result;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            result += reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
    } else {
        result = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return result;
}

// The page number of the root of the b-tree `tree`.
inline std::int64_t rootOf(const std::filesystem::path& database, const std::string& tree) {
    const PageOf root = rootPageOf(database, tree);
    return root.pageSize == 0 ? 0 : root.offset / root.pageSize + 1;
}

// Writes garbage over the root page of the b-tree `tree` (an index or a
// table) of the database: integrity_check fails, and so does any read that
// goes through it. Every connection to the database must be closed (the
// last one takes the log into the database).
inline void damagePage(const std::filesystem::path& database, const std::string& tree) {
    ASSERT_FALSE(std::filesystem::exists(database.string() + "-wal") &&
                 std::filesystem::file_size(database.string() + "-wal") != 0)
        << "the log still holds pages";
    overwritePage(database, rootPageOf(database, tree));
}

// The record put back whole by hand (`bytes`, as it was before it was
// damaged), as a rescue that finds it sound leaves it: without the mark of
// damage told, which would refuse it still.
inline void mendRecord(const std::filesystem::path& database, const std::string& bytes) {
    std::ofstream file(database, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
    std::filesystem::remove(PrintedFileJournal::damageMark(database));
}

// A leaf below the root of a table's b-tree (the root an interior page):
// where it lies, and the rowids it holds.
struct LeafOf {
    PageOf page;
    std::int64_t firstRowid = 0;
    std::int64_t lastRowid = 0;
};

// The `child`-th leaf below the root of `table`, one of the root's cells (not
// its last child). Every connection to the database must be closed.
inline LeafOf leafOf(const std::filesystem::path& database, const std::string& table, int child) {
    LeafOf leaf;
    const PageOf root = rootPageOf(database, table);
    std::string bytes(static_cast<std::size_t>(root.pageSize), '\0');
    std::ifstream file(database, std::ios::binary);
    file.seekg(root.offset);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const auto at = [&](std::size_t offset, int size) {
        std::int64_t value = 0;
        for (int i = 0; i < size; ++i) {
            value = (value << 8) | static_cast<unsigned char>(bytes.at(offset + i));
        }
        return value;
    };
    // A cell of an interior page of a table: the left child, then as a
    // varint the largest rowid below it.
    const auto cell = [&](int i, std::int64_t& largest) {
        auto offset = static_cast<std::size_t>(at(12 + 2 * static_cast<std::size_t>(i), 2));
        const std::int64_t page = at(offset, 4);
        largest = 0;
        for (offset += 4;; ++offset) {
            const auto byte = static_cast<unsigned char>(bytes.at(offset));
            largest = (largest << 7) | (byte & 0x7F);
            if ((byte & 0x80) == 0) {
                break;
            }
        }
        return page;
    };
    EXPECT_EQ(static_cast<unsigned char>(bytes.at(0)), 0x05)
        << table << "'s root is no interior page";
    EXPECT_LT(child, at(3, 2)) << "the root has fewer cells";
    std::int64_t before = 0;
    if (child > 0) {
        cell(child - 1, before);
    }
    const std::int64_t page = cell(child, leaf.lastRowid);
    leaf.firstRowid = before + 1;
    leaf.page = {root.pageSize, (page - 1) * root.pageSize};
    return leaf;
}
// A leaf of a table's b-tree: its page number and its count of cells.
struct LeafCells {
    std::int64_t page = 0;
    int cells = 0;
};

// The leaves of `table`, in rowid order, as SQLite's dbstat tells them.
// `flags` open the database: a log to take in wants it opened to write.
inline std::vector<LeafCells> leavesOf(const std::filesystem::path& database,
                                       const std::string& table, int flags = SQLITE_OPEN_READONLY) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::vector<LeafCells> leaves;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, flags, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT pageno, ncell FROM dbstat WHERE name = ? AND "
                                 "pagetype = 'leaf' ORDER BY path",
                                 -1, &statement, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(statement) == SQLITE_ROW) {
        leaves.push_back({sqlite3_column_int64(statement, 0), sqlite3_column_int(statement, 1)});
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return leaves;
}

// The read system calls of SQLite's unix file system, each failing with EIO
// when the thread asked for it: a read failed so is answered as SQLite
// answers a disk that refuses one (SQLITE_IOERR_CORRUPTFS, or inside a
// statement SQLITE_CORRUPT, "malformed"), and leaves the system's error on
// the file.
class FailingSystemReads {
  public:
    FailingSystemReads() {
        if (users()++ == 0) {
            forEach([](sqlite3_vfs* unix, const char* name, sqlite3_syscall_ptr& real,
                       sqlite3_syscall_ptr failing) {
                real = unix->xGetSystemCall(unix, name);
                unix->xSetSystemCall(unix, name, failing);
            });
        }
    }
    ~FailingSystemReads() {
        if (--users() == 0) {
            forEach([](sqlite3_vfs* unix, const char* name, sqlite3_syscall_ptr& real,
                       sqlite3_syscall_ptr) { unix->xSetSystemCall(unix, name, real); });
        }
    }
    FailingSystemReads(const FailingSystemReads&) = delete;
    FailingSystemReads& operator=(const FailingSystemReads&) = delete;

    // The next read system call of this thread fails.
    static void failNext() { armed() = true; }
    // Whether that read came (false: SQLite read otherwise, from a mapping).
    static bool cameAndFailed() { return !std::exchange(armed(), false); }

  private:
    static int& users() {
        static int count = 0;
        return count;
    }
    static bool& armed() {
        static thread_local bool failing = false;
        return failing;
    }
    static bool failsNow() {
        if (!std::exchange(armed(), false)) {
            return false;
        }
        errno = EIO;
        return true;
    }
    struct Calls {
        sqlite3_syscall_ptr pread64 = nullptr;
        sqlite3_syscall_ptr pread = nullptr;
        sqlite3_syscall_ptr read = nullptr;
    };
    static Calls& real() {
        static Calls calls;
        return calls;
    }
    static ssize_t failingPread64(int fd, void* out, size_t size, off64_t offset) {
        return failsNow() ? -1
                          : reinterpret_cast<ssize_t (*)(int, void*, size_t, off64_t)>(
                                real().pread64)(fd, out, size, offset);
    }
    static ssize_t failingPread(int fd, void* out, size_t size, off_t offset) {
        return failsNow() ? -1
                          : reinterpret_cast<ssize_t (*)(int, void*, size_t, off_t)>(real().pread)(
                                fd, out, size, offset);
    }
    static ssize_t failingRead(int fd, void* out, size_t size) {
        return failsNow()
                   ? -1
                   : reinterpret_cast<ssize_t (*)(int, void*, size_t)>(real().read)(fd, out, size);
    }
    template <class Each>
    static void forEach(Each each) {
        sqlite3_vfs* unix = sqlite3_vfs_find("unix");
        ASSERT_NE(unix, nullptr);
        ASSERT_GE(unix->iVersion, 3);
        each(unix, "pread64", real().pread64,
             reinterpret_cast<sqlite3_syscall_ptr>(&FailingSystemReads::failingPread64));
        each(unix, "pread", real().pread,
             reinterpret_cast<sqlite3_syscall_ptr>(&FailingSystemReads::failingPread));
        each(unix, "read", real().read,
             reinterpret_cast<sqlite3_syscall_ptr>(&FailingSystemReads::failingRead));
    }
};

// SQLite's default file system, wrapped: while it lives it is the default
// (every database opened without naming one goes through it, the record's
// included) and it fails chosen reads or writes of a database with EIO, a
// read in the system call itself.
class FailingDisk {
  public:
    FailingDisk() : real_(sqlite3_vfs_find(nullptr)) {
        vfs_.iVersion = 2;
        vfs_.szOsFile = static_cast<int>(sizeof(File)) + real_->szOsFile;
        vfs_.mxPathname = real_->mxPathname;
        vfs_.zName = "kastra-failing-reads";
        vfs_.pAppData = this;
        vfs_.xOpen = &FailingDisk::open;
        SqlitePassThrough::handOn<&FailingDisk::below>(vfs_);
        vfs_.xGetLastError = [](sqlite3_vfs* vfs, int size, char* out) {
            // The error of the call failed here, not whatever errno holds now.
            if (self(vfs).failedNow_ != 0) {
                return std::exchange(self(vfs).failedNow_, 0);
            }
            return self(vfs).real_->xGetLastError(self(vfs).real_, size, out);
        };
        methods_ = {};
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~FailingDisk() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(real_, 1);
    }
    FailingDisk(const FailingDisk&) = delete;
    FailingDisk& operator=(const FailingDisk&) = delete;

    // The read at `offset` of the main database file named `database` fails
    // once, `after` reads of it from now on (0: the next one).
    void failRead(const std::filesystem::path& database, std::int64_t offset, int after = 0) {
        database_ = database.string();
        offset_ = offset;
        readsLeft_ = after;
        armed_ = true;
        fired_ = false;
        garbles_ = false;
        lasting_ = false;
    }
    // Every read at `offset` of the database fails from now on, as a sector
    // the disk no longer reads, until another read is armed or stopRefusing().
    void refuseReads(const std::filesystem::path& database, std::int64_t offset) {
        failRead(database, offset);
        lasting_ = true;
    }
    void stopRefusing() {
        armed_ = false;
        lasting_ = false;
    }
    // The next read at `offset` of the main database file named `database`
    // gives garbage once, the file itself intact: what a disk may give for a
    // moment, which SQLite finds damaged ("malformed").
    void garbleRead(const std::filesystem::path& database, std::int64_t offset) {
        failRead(database, offset);
        garbles_ = true;
    }
    // Counts the reads of these databases (their logs included) from now
    // on, by every connection, and fails the failAt-th of them (1: the next
    // one) once with EIO; 0 only counts.
    void countReads(const std::vector<std::filesystem::path>& databases, int failAt = 0) {
        std::vector<std::filesystem::path> files;
        for (const std::filesystem::path& database : databases) {
            files.push_back(database);
            files.push_back(database.string() + "-wal");
        }
        countReadsOf(files, failAt);
    }
    // The same for these files alone: a database (its first read on a new
    // connection is that of its 100-byte header) or its "-wal" log.
    void countReadsOf(const std::vector<std::filesystem::path>& files, int failAt = 0) {
        counted_.clear();
        for (const std::filesystem::path& file : files) {
            counted_.push_back(file.string());
        }
        readsCounted_ = 0;
        failAt_ = failAt;
        fired_ = false;
    }
    // No more reads are counted (nor failed); failed() still tells.
    void stopCounting() { counted_.clear(); }
    // Reads counted since countReads().
    int readsCounted() const { return readsCounted_; }
    // Every write to the database or its log fails from now on, with `error`
    // (ENOSPC: a full disk); an empty path ends that.
    void failWrites(const std::filesystem::path& database, int error = EIO) {
        writesFailing_ = database.string();
        writeError_ = error;
    }
    // Whether the armed read came, and failed.
    bool failed() const { return fired_; }
    // Reads of the armed page so far.
    int reads() const { return reads_; }

  private:
    struct alignas(8) File {
        sqlite3_file base;
        FailingDisk* owner;
        const char* name;  // SQLite keeps it while the file is open; null: a temporary file
        bool main;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };

    static FailingDisk& self(sqlite3_vfs* vfs) { return *static_cast<FailingDisk*>(vfs->pAppData); }
    static sqlite3_vfs* below(sqlite3_vfs* vfs) { return self(vfs).real_; }
    static File& file(sqlite3_file* f) { return *reinterpret_cast<File*>(f); }
    static sqlite3_file* real(sqlite3_file* f) { return file(f).real(); }

    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* f, int flags, int* outFlags) {
        FailingDisk& owner = self(vfs);
        File& wrapped = file(f);
        wrapped.base.pMethods = nullptr;
        wrapped.owner = &owner;
        wrapped.name = name;
        wrapped.main = (flags & SQLITE_OPEN_MAIN_DB) != 0;
        const int result = owner.real_->xOpen(owner.real_, name, wrapped.real(), flags, outFlags);
        if (result != SQLITE_OK || wrapped.real()->pMethods == nullptr) {
            return result;
        }
        owner.bindMethods(*wrapped.real()->pMethods);
        wrapped.base.pMethods = &owner.methods_;
        return result;
    }

    // The real file's methods, xRead looked at first.
    void bindMethods(const sqlite3_io_methods& realMethods) {
        if (methods_.iVersion != 0) {
            return;
        }
        methods_ = SqlitePassThrough::fileMethods<&FailingDisk::real>(realMethods.iVersion);
        methods_.xRead = [](sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
            FailingDisk& owner = *file(f).owner;
            bool failing = owner.isCounted(file(f).name) && ++owner.readsCounted_ == owner.failAt_;
            if (!failing && file(f).main && file(f).name != nullptr && offset == owner.offset_ &&
                owner.database_ == file(f).name) {
                ++owner.reads_;
                failing = owner.armed_ && (owner.lasting_ || owner.readsLeft_-- == 0);
                owner.armed_ = owner.armed_ && (!failing || owner.lasting_);
            }
            if (!failing) {
                return real(f)->pMethods->xRead(real(f), out, amount, offset);
            }
            owner.fired_ = true;
            if (owner.garbles_) {
                const int result = real(f)->pMethods->xRead(real(f), out, amount, offset);
                std::memset(out, 0xA5, static_cast<std::size_t>(amount));
                return result;
            }
            owner.failedNow_ = EIO;
            FailingSystemReads::failNext();
            const int result = real(f)->pMethods->xRead(real(f), out, amount, offset);
            if (FailingSystemReads::cameAndFailed()) {
                return result;
            }
            errno = EIO;
            return SQLITE_IOERR_READ;
        };
        methods_.xWrite = [](sqlite3_file* f, const void* in, int amount, sqlite3_int64 offset) {
            FailingDisk& owner = *file(f).owner;
            // The database, "-wal" or "-journal".
            if (!owner.writesFailing_.empty() && file(f).name != nullptr &&
                std::string(file(f).name).rfind(owner.writesFailing_, 0) == 0) {
                owner.failedNow_ = owner.writeError_;
                errno = owner.writeError_;
                // As SQLite's own file system answers a full disk.
                return owner.writeError_ == ENOSPC ? SQLITE_FULL : SQLITE_IOERR_WRITE;
            }
            return real(f)->pMethods->xWrite(real(f), in, amount, offset);
        };
    }

    // A file named to countReadsOf().
    bool isCounted(const char* name) const {
        return name != nullptr &&
               std::find(counted_.begin(), counted_.end(), std::string(name)) != counted_.end();
    }

    FailingSystemReads systemReads_;
    sqlite3_vfs* real_;
    sqlite3_vfs vfs_{};
    sqlite3_io_methods methods_{};
    std::string database_;
    std::string writesFailing_;
    std::int64_t offset_ = -1;
    int readsLeft_ = 0;
    int reads_ = 0;
    std::vector<std::string> counted_;
    std::atomic<int> readsCounted_{0};
    int failAt_ = 0;
    bool armed_ = false;
    bool garbles_ = false;
    bool lasting_ = false;
    bool fired_ = false;
    int failedNow_ = 0;
    int writeError_ = EIO;
};

// Runs run(n) for n = 1, 2, ...: each arms disk.countReads(its databases, n)
// on a state of its own, makes its calls, stopCounting() and checks. Ends
// after the first run in which no read failed, or that found a fault; the
// number of that run (above 1 when a read failed).
inline int failEachReadInTurn(FailingDisk& disk, const std::function<void(int n)>& run) {
    int n = 1;
    for (; n < 500; ++n) {
        SCOPED_TRACE("read " + std::to_string(n) + " fails");
        run(n);
        if (::testing::Test::HasFailure() || !disk.failed()) {
            break;
        }
    }
    return n;
}

// The two ways the index the looks go through cannot be read, with the words
// the record's error then uses.
struct IndexFault {
    const char* what;
    bool damaged;     // its root page written over, else the next read of it fails
    const char* why;  // in SQLite's or the system's words
};
inline const IndexFault kIndexFaults[] = {
    {"an index page written over", true, "malformed"},
    {"one read of an index page failing", false, "Input/output error"},
};

inline void spoilIndex(FailingDisk& disk, const IndexFault& fault,
                       const std::filesystem::path& database) {
    if (fault.damaged) {
        damagePage(database, "printed_by_identity");
    } else {
        disk.failRead(database, rootPageOf(database, "printed_by_identity").offset);
    }
}

}  // namespace receipt_test
