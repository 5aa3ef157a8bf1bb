#include "intake/RecordRescue.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "intake/DatabasePages.h"
#include "intake/DiskCalls.h"
#include "intake/FileDescriptor.h"
#include "intake/PrintedFileJournal.h"

namespace {

namespace fs = std::filesystem;

// SQLite's lock bytes on Unix: every connection holds a read lock on this
// range while it has the database open in WAL mode (and while it reads, in
// the other modes); a write lock over it is what its exclusive lock takes.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

struct Failure {
    std::string why;
    bool changed = false;  // the record could not be put back
};

fs::path withSuffix(const fs::path& path, const std::string& suffix) {
    return path.string() + suffix;
}

std::string systemText(int error) {
    return std::strerror(error);
}

// A table of the damaged record, as its schema tells.
struct Table {
    std::string name;
    std::uint32_t root = 0;
    std::string sql;
    bool withoutRowid = false;
    // Its columns in the order a row keeps them on the disk.
    std::vector<std::string> stored;
    // The column that is the rowid, if one is (INTEGER PRIMARY KEY).
    std::string rowidColumn;
    // Roots of its indexes over every row.
    std::vector<std::uint32_t> fullIndexes;
    // What was read of it.
    std::map<std::int64_t, std::vector<DatabasePages::Value>> rows;  // by rowid
    std::vector<std::vector<DatabasePages::Value>> keyed;            // without rowid
    bool whole = true;
};

class Database {
  public:
    explicit Database(const fs::path& file, int flags) {
        if (sqlite3_open_v2(file.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            db_ = nullptr;
            throw Failure{file.string() + ": " + why};
        }
    }
    ~Database() { sqlite3_close(db_); }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    sqlite3* get() const { return db_; }
    void execute(const std::string& sql) {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            throw Failure{sqlite3_errmsg(db_)};
        }
    }
    // Every row of a query, each column as text.
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw Failure{sqlite3_errmsg(db_)};
        }
        std::vector<std::vector<std::string>> found;
        int result = SQLITE_OK;
        while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = sqlite3_column_text(statement, i);
                row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
            }
            found.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
        if (result != SQLITE_DONE) {
            throw Failure{sqlite3_errmsg(db_)};
        }
        return found;
    }
    std::int64_t count(const std::string& sql) { return std::stoll(rows(sql).at(0).at(0)); }

  private:
    sqlite3* db_ = nullptr;
};

// A name in SQL, quoted as an identifier ('"') or as a string ('\'').
std::string quotedAs(char quote, const std::string& name) {
    std::string out(1, quote);
    for (const char c : name) {
        out += c;
        if (c == quote) {
            out += quote;
        }
    }
    return out + quote;
}

std::string identifier(const std::string& name) {
    return quotedAs('"', name);
}

std::string literal(const std::string& name) {
    return quotedAs('\'', name);
}

void bindValue(sqlite3_stmt* statement, int index, const DatabasePages::Value& value) {
    using Type = DatabasePages::Value::Type;
    switch (value.type) {
        case Type::Null:
            sqlite3_bind_null(statement, index);
            break;
        case Type::Integer:
            sqlite3_bind_int64(statement, index, value.integer);
            break;
        case Type::Real:
            sqlite3_bind_double(statement, index, value.real);
            break;
        case Type::Text:
            sqlite3_bind_text64(statement, index, value.bytes.data(), value.bytes.size(),
                                SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        case Type::Blob:
            sqlite3_bind_blob64(statement, index, value.bytes.data(), value.bytes.size(),
                                SQLITE_TRANSIENT);
            break;
    }
}

// The whole file open as `from` into a new file `to`; on the disk with a
// `calls` given.
void copyFile(int from, const fs::path& to, DiskCalls* calls = nullptr) {
    FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) {
        throw Failure{to.string() + " cannot be made: " + systemText(errno)};
    }
    char buffer[1 << 16];
    off_t at = 0;
    for (;;) {
        const ssize_t got = ::pread(from, buffer, sizeof buffer, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw Failure{"cannot be read: " + systemText(errno)};
        }
        if (got == 0) {
            break;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put =
                ::write(out.get(), buffer + written, static_cast<std::size_t>(got - written));
            if (put < 0 && errno != EINTR) {
                throw Failure{to.string() + " cannot be written: " + systemText(errno)};
            }
            written += put > 0 ? put : 0;
        }
        at += got;
    }
    if (calls != nullptr && !calls->syncData(out.get(), to)) {
        throw Failure{to.string() + " cannot be synced: " + systemText(errno)};
    }
}

// The tables of the damaged record and how their rows are kept, from its
// schema (the first page must read).
std::vector<Table> readSchema(const fs::path& copy) {
    Database db(copy, SQLITE_OPEN_READWRITE);
    // Whatever the log holds goes into the copy, which is then read alone.
    if (sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr) != SQLITE_OK) {
        throw Failure{std::string("its log cannot be taken in: ") + sqlite3_errmsg(db.get())};
    }
    std::vector<Table> tables;
    std::vector<std::vector<std::string>> schema;
    try {
        schema = db.rows(
            "SELECT name, rootpage, sql FROM sqlite_schema WHERE type = 'table' AND "
            "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rootpage");
    } catch (const Failure& failure) {
        throw Failure{"its list of tables cannot be read: " + failure.why};
    }
    for (const auto& row : schema) {
        Table table;
        table.name = row[0];
        table.root = static_cast<std::uint32_t>(std::stoul(row[1]));
        table.sql = row[2];
        table.withoutRowid = db.count(
                                 "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND "
                                 "name = " +
                                 literal(table.name)) != 0;
        // cid, name, type, pk.
        const auto columns = db.rows("SELECT cid, name, upper(type), pk FROM pragma_table_info(" +
                                     literal(table.name) + ") ORDER BY cid");
        int keys = 0;
        for (const auto& column : columns) {
            keys += column[3] != "0" ? 1 : 0;
        }
        if (table.withoutRowid) {
            // The key's columns first, in the key's order, then the others.
            std::vector<std::pair<int, std::string>> key;
            for (const auto& column : columns) {
                if (column[3] != "0") {
                    key.emplace_back(std::stoi(column[3]), column[1]);
                }
            }
            std::sort(key.begin(), key.end());
            for (const auto& [position, name] : key) {
                table.stored.push_back(name);
            }
            for (const auto& column : columns) {
                if (column[3] == "0") {
                    table.stored.push_back(column[1]);
                }
            }
        } else {
            for (const auto& column : columns) {
                table.stored.push_back(column[1]);
                if (keys == 1 && column[3] == "1" && column[2] == "INTEGER") {
                    table.rowidColumn = column[1];
                }
            }
            for (const auto& index :
                 db.rows("SELECT s.rootpage FROM pragma_index_list(" + literal(table.name) +
                         ") l JOIN sqlite_schema s ON s.name = l.name WHERE l.partial = 0")) {
                table.fullIndexes.push_back(static_cast<std::uint32_t>(std::stoul(index[0])));
            }
        }
        tables.push_back(std::move(table));
    }
    return tables;
}

// Reads every row that can be read, and the indexes first, so that their
// pages are not taken for lost leaves of a table. Returns the rowids that a
// readable index over every entry names: the entries the record held.
std::optional<std::set<std::int64_t>> readRows(const fs::path& copy, std::vector<Table>& tables) {
    std::string why;
    std::optional<DatabasePages> pages = DatabasePages::open(copy, why);
    if (!pages) {
        throw Failure{why};
    }
    std::map<std::uint32_t, DatabasePages::Tree> indexes;
    {
        Database db(copy, SQLITE_OPEN_READONLY);
        for (const auto& index :
             db.rows("SELECT rootpage FROM sqlite_schema WHERE type = 'index'")) {
            const auto root = static_cast<std::uint32_t>(std::stoul(index[0]));
            indexes.emplace(root, pages->index(root));
        }
    }
    for (Table& table : tables) {
        const DatabasePages::Tree tree =
            table.withoutRowid ? pages->index(table.root) : pages->table(table.root);
        table.whole = tree.whole;
        for (const DatabasePages::Row& row : tree.rows) {
            if (row.values.size() > table.stored.size()) {
                table.whole = false;  // no row of this table
            } else if (table.withoutRowid) {
                table.keyed.push_back(row.values);
            } else {
                table.rows.emplace(row.rowid, row.values);
            }
        }
    }
    // The leaves under a damaged page, each taken by the one damaged table
    // whose rows have their number of columns.
    for (DatabasePages::Orphan& orphan : pages->orphans()) {
        std::vector<Table*> takers;
        for (Table& table : tables) {
            const bool fits = std::all_of(orphan.rows.begin(), orphan.rows.end(), [&](auto& row) {
                return row.values.size() == table.stored.size();
            });
            if (!table.whole && !table.withoutRowid && fits) {
                takers.push_back(&table);
            }
        }
        if (takers.size() == 1) {
            for (DatabasePages::Row& row : orphan.rows) {
                takers.front()->rows.emplace(row.rowid, std::move(row.values));
            }
        }
    }
    // An index of a table keeps the key's values, then the rowid.
    for (const Table& table : tables) {
        for (const std::uint32_t root : table.fullIndexes) {
            const DatabasePages::Tree& index = indexes.at(root);
            if (table.name != "printed" || !index.whole) {
                continue;
            }
            std::set<std::int64_t> ids;
            for (const DatabasePages::Row& row : index.rows) {
                if (!row.values.empty()) {
                    ids.insert(row.values.back().integer);
                }
            }
            return ids;
        }
    }
    return std::nullopt;
}

// The new record in `file`: the damaged one's tables and indexes, every row
// read, checked whole.
void writeRecord(const fs::path& file, const fs::path& copy, const std::vector<Table>& tables) {
    Database db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Database old(copy, SQLITE_OPEN_READONLY);
    db.execute("BEGIN");
    for (const Table& table : tables) {
        db.execute(table.sql);
    }
    for (const Table& table : tables) {
        std::string columns = table.withoutRowid ? "" : "rowid";
        std::string values = table.withoutRowid ? "" : "?";
        for (const std::string& column : table.stored) {
            if (column == table.rowidColumn) {
                continue;
            }
            columns += (columns.empty() ? "" : ", ") + identifier(column);
            values += values.empty() ? "?" : ", ?";
        }
        const std::string sql =
            "INSERT INTO " + identifier(table.name) + "(" + columns + ") VALUES (" + values + ")";
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
            throw Failure{sqlite3_errmsg(db.get())};
        }
        const auto put = [&](const std::int64_t* rowid,
                             const std::vector<DatabasePages::Value>& row) {
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
            int at = 1;
            if (rowid != nullptr) {
                sqlite3_bind_int64(insert, at++, *rowid);
            }
            for (std::size_t i = 0; i < table.stored.size(); ++i) {
                if (table.stored[i] == table.rowidColumn) {
                    continue;
                }
                if (i < row.size()) {
                    bindValue(insert, at, row[i]);
                }
                ++at;
            }
            if (sqlite3_step(insert) != SQLITE_DONE) {
                const std::string why = sqlite3_errmsg(db.get());
                sqlite3_finalize(insert);
                throw Failure{"a row of " + table.name + " cannot be kept: " + why};
            }
        };
        for (const auto& [rowid, row] : table.rows) {
            put(&rowid, row);
        }
        for (const auto& row : table.keyed) {
            put(nullptr, row);
        }
        sqlite3_finalize(insert);
    }
    for (const auto& index :
         old.rows("SELECT sql FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL")) {
        db.execute(index[0]);
    }
    // An entry whose folder was lost still guards its file, found by its
    // identity, as one that names no folder.
    const bool homeless =
        db.count("SELECT count(*) FROM printed WHERE folder NOT IN (SELECT id FROM folders)") != 0;
    const bool noFolder = db.count("SELECT count(*) FROM folders WHERE path = x''") != 0;
    if (homeless) {
        db.execute(
            "INSERT OR IGNORE INTO folders(path) VALUES (x'');"
            "UPDATE printed SET folder = (SELECT id FROM folders WHERE path = x'') "
            "WHERE folder NOT IN (SELECT id FROM folders)");
    }
    db.execute("COMMIT");
    for (const Table& table : tables) {
        const auto read = static_cast<std::int64_t>(table.rows.size() + table.keyed.size());
        const std::int64_t written = db.count("SELECT count(*) FROM " + identifier(table.name));
        if (written != read + (homeless && !noFolder && table.name == "folders" ? 1 : 0)) {
            throw Failure{"the new record holds " + std::to_string(written) + " rows of " +
                          table.name + ", not the " + std::to_string(read) + " read"};
        }
    }
    const auto check = db.rows("PRAGMA integrity_check");
    if (check.size() != 1 || check[0][0] != "ok") {
        throw Failure{"the new record fails its integrity check: " + check.at(0).at(0)};
    }
    if (db.rows("PRAGMA journal_mode = WAL").at(0).at(0) != "wal") {
        throw Failure{"the new record cannot be put in WAL mode"};
    }
}

}  // namespace

RecordRescue::RecordRescue(std::filesystem::path database, DiskCalls* calls)
    : database_(std::move(database)), calls_(calls != nullptr ? calls : &DiskCalls::real()) {}

RecordRescue::Outcome RecordRescue::run() {
    Outcome outcome;
    const fs::path folder = database_.parent_path().empty() ? "." : database_.parent_path();
    const std::string file = database_.filename().string();
    const fs::path wal = withSuffix(database_, "-wal");
    fs::path work;
    try {
        if (file.size() <= 3 || file.compare(file.size() - 3, 3, ".db") != 0) {
            throw Failure{"is no record's database (<name>.db)"};
        }
        const std::string name = file.substr(0, file.size() - 3);
        FileDescriptor record(::open(database_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        struct stat seen {};
        if (!record.valid() || ::fstat(record.get(), &seen) != 0) {
            throw Failure{"cannot be opened: " + systemText(errno)};
        }
        if (!S_ISREG(seen.st_mode)) {
            throw Failure{"is no file"};
        }
        // Held until the end: no program opens the record while it is rescued.
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kSharedFirst;
        lock.l_len = kSharedSize;
        if (::fcntl(record.get(), F_OFD_SETLK, &lock) != 0) {
            throw Failure{errno == EAGAIN || errno == EACCES
                              ? "is in use: stop the application and every program that uses the "
                                "library, then run this again"
                              : "cannot be locked: " + systemText(errno)};
        }
        char pattern[] = ".rescue-XXXXXX";
        const std::string model = (folder / ("." + file + pattern)).string();
        std::vector<char> buffer(model.begin(), model.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw Failure{"no working folder can be made beside it: " + systemText(errno)};
        }
        work = buffer.data();

        // The damaged record exactly as it is, to keep, and a copy to read.
        const fs::path kept = work / "damaged.db";
        const fs::path copy = work / "read.db";
        copyFile(record.get(), kept, calls_);
        copyFile(record.get(), copy);
        FileDescriptor log(::open(wal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const bool hasLog = log.valid();
        if (!hasLog && errno != ENOENT) {
            throw Failure{wal.string() + " cannot be opened: " + systemText(errno)};
        }
        if (hasLog) {
            copyFile(log.get(), withSuffix(kept, "-wal"), calls_);
            copyFile(log.get(), withSuffix(copy, "-wal"));
        }

        std::vector<Table> tables = readSchema(copy);
        const auto has = [&](const char* table) {
            return std::any_of(tables.begin(), tables.end(),
                               [&](const Table& t) { return t.name == table; });
        };
        if (!has("meta") || !has("printed") || !has("folders")) {
            throw Failure{"is no record of printed files"};
        }
        const std::optional<std::set<std::int64_t>> known = readRows(copy, tables);

        const fs::path fresh = work / file;
        writeRecord(fresh, copy, tables);
        {
            PrintedFileJournal journal(work / name);
            if (!journal.check()) {
                throw Failure{"the new record is not taken: " + journal.lastError()};
            }
        }
        // Its last connection closed took the log in: the file is all of it.
        if (fs::exists(withSuffix(fresh, "-wal"))) {
            throw Failure{"the new record's log was not taken in"};
        }
        const Table& printed = *std::find_if(tables.begin(), tables.end(),
                                             [](auto& t) { return t.name == "printed"; });
        outcome.kept = static_cast<std::int64_t>(printed.rows.size());
        if (printed.whole) {
            outcome.lost = 0;
        } else if (known) {
            outcome.lost = static_cast<std::int64_t>(
                std::count_if(known->begin(), known->end(),
                              [&](std::int64_t id) { return printed.rows.count(id) == 0; }));
        }

        // The damaged record beside it, on the disk before the record changes.
        for (int n = 1;; ++n) {
            outcome.damaged =
                folder / (name + (n == 1 ? ".damaged" : ".damaged-" + std::to_string(n)) + ".db");
            if (!fs::exists(fs::symlink_status(outcome.damaged)) &&
                !fs::exists(fs::symlink_status(withSuffix(outcome.damaged, "-wal")))) {
                break;
            }
        }
        const fs::path damagedLog = withSuffix(outcome.damaged, "-wal");
        // What was put beside the record goes again.
        const auto undo = [&](const std::string& why) {
            std::error_code ignored;
            fs::remove(outcome.damaged, ignored);
            fs::remove(damagedLog, ignored);
            return Failure{why};
        };
        if (!calls_->renameNoReplace(kept, outcome.damaged)) {
            throw undo("the damaged record cannot be kept as " + outcome.damaged.string() + ": " +
                       systemText(errno));
        }
        if (hasLog && !calls_->renameNoReplace(withSuffix(kept, "-wal"), damagedLog)) {
            throw undo("the damaged record's log cannot be kept as " + damagedLog.string() + ": " +
                       systemText(errno));
        }
        if (!calls_->syncFolder(folder)) {
            throw undo("its folder cannot be synced: " + systemText(errno));
        }
        // Its log would be read into the new record: it goes first, and comes
        // back should the new record not take the name. No order of the two
        // leaves the record whole at every moment between them (SQLite reads a
        // log beside any database); a cut there leaves the copy kept whole.
        if (hasLog && !calls_->unlink(wal)) {
            throw undo(wal.string() + " cannot be removed: " + systemText(errno));
        }
        // The damaged record back under its name, from the copy kept: what
        // is said when that fails too.
        const auto putBack = [&](bool database, const std::string& why) {
            DiskCalls& real = DiskCalls::real();
            if ((database && !real.rename(outcome.damaged, database_)) ||
                (hasLog && !real.renameNoReplace(damagedLog, wal))) {
                return Failure{why + "; it could not be put back (" + systemText(errno) +
                                   "): the damaged record is kept whole as " +
                                   outcome.damaged.string() + (hasLog ? ", with its log" : ""),
                               true};
            }
            return undo(why);
        };
        if (!calls_->rename(fresh, database_)) {
            throw putBack(false, "the new record cannot take its name: " + systemText(errno));
        }
        if (!calls_->syncFolder(folder)) {
            throw putBack(true, "its folder cannot be synced: " + systemText(errno));
        }
        // The damaged record's index of its log, which SQLite would make
        // anew for the new record anyway.
        std::error_code ignored;
        fs::remove(withSuffix(database_, "-shm"), ignored);
        outcome.done = true;
        outcome.message =
            "kept " + std::to_string(outcome.kept) + " entries, could not read " +
            (outcome.lost ? std::to_string(*outcome.lost)
                          : std::string("an unknown number (no index of them reads)")) +
            "; the damaged record is kept as " + outcome.damaged.string();
    } catch (const Failure& failure) {
        outcome = {};
        outcome.message = failure.why + (failure.changed ? "" : "; it was not changed");
    } catch (const std::exception& failure) {
        outcome = {};
        outcome.message = std::string(failure.what()) + "; it was not changed";
    }
    if (!work.empty()) {
        std::error_code ignored;
        fs::remove_all(work, ignored);
    }
    return outcome;
}
