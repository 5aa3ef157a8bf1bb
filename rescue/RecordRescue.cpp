#include "rescue/RecordRescue.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "intake/DiskCalls.h"
#include "intake/FileDescriptor.h"
#include "intake/PrintedFileJournal.h"
#include "intake/RecordLock.h"
#include "rescue/DatabasePages.h"
#include "rescue/LostEntries.h"
#include "rescue/SalvagedFile.h"
#include "rescue/SalvagedTable.h"
#include "rescue/TreesByShape.h"
#include "rescue/WriteAheadLog.h"

namespace {

namespace fs = std::filesystem;
using Value = DatabasePages::Value;
using Row = DatabasePages::Row;
using Table = SalvagedTable;
using Index = SalvagedTable::Index;

// SQLite's lock bytes on Unix: every connection holds a read lock on this
// range while it has the database open in WAL mode (and while it reads, in
// the other modes); a write lock over it is what its exclusive lock takes.
constexpr off_t kSharedFirst = 0x40000000 + 2;
constexpr off_t kSharedSize = 510;

constexpr const char* kInUse =
    "is in use: stop the application and every program that uses the library, then run this "
    "again";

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

void bindValue(sqlite3_stmt* statement, int index, const Value& value) {
    using Type = Value::Type;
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

// `bytes` bytes as a reader counts them: a sector is no "0.0 MiB".
std::string sizeShown(std::uint64_t bytes) {
    const bool large = bytes >= 1024 * 1024;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s",
                  static_cast<double>(bytes) / (large ? 1024.0 * 1024.0 : 1024.0),
                  large ? "MiB" : "KiB");
    return text;
}

// The file `path` open as `fd`, as the disk gives it (see SalvagedFile),
// `say` told how far its reads are while they take long; a failure names
// it unless it is the record. A record of which not one byte reads holds
// nothing to save; a log, nothing to count on.
SalvagedFile readFrom(int fd, const fs::path& path, DiskCalls& calls, const RecordRescue::Say& say,
                      bool record = false) {
    std::string error;
    const SalvagedFile::Progress progress = [&](std::uint64_t reached, std::uint64_t size,
                                                std::uint64_t unread) {
        say(path.string() + ": still reading: " + sizeShown(reached) + " of " + sizeShown(size) +
            " (" + std::to_string(size == 0 ? 100 : reached * 100 / size) + "%), " +
            sizeShown(unread) + " of it unreadable so far");
    };
    std::optional<SalvagedFile> read =
        SalvagedFile::read(fd, path, calls, error, say ? progress : SalvagedFile::Progress());
    if (read && record && read->readNone()) {
        error = "cannot be read: " + systemText(read->error());
    }
    if (!read || (record && read->readNone())) {
        throw Failure{(record ? std::string() : path.string() + " ") + error};
    }
    return std::move(*read);
}

// `bytes` into a new file `to`; on the disk with a `calls` given.
void writeCopy(const fs::path& to, const std::string& bytes, DiskCalls* calls = nullptr) {
    FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) {
        throw Failure{to.string() + " cannot be made: " + systemText(errno)};
    }
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t put = ::write(out.get(), bytes.data() + written, bytes.size() - written);
        if (put < 0 && errno != EINTR) {
            throw Failure{to.string() + " cannot be written: " + systemText(errno)};
        }
        written += put > 0 ? static_cast<std::size_t>(put) : 0;
    }
    if (calls != nullptr && !calls->syncData(out.get(), to)) {
        throw Failure{to.string() + " cannot be synced: " + systemText(errno)};
    }
}

// The damaged record kept beside it (`kept`) is the record (`record`) as a
// rescue cut short left it: of the same size, and every sector the disk gave
// of both alike, but for one the copy holds as zeros (the disk did not give
// it when the copy was made); those alike more than those the disk did not
// give of one of them. No other file is taken for it: a record's pages
// change as it is written (their headers, its size), and another record's
// are other pages.
bool keptOf(const SalvagedFile& kept, const SalvagedFile& record) {
    const std::string& copy = kept.bytes();
    const std::string& bytes = record.bytes();
    if (copy.size() != bytes.size()) {
        return false;
    }
    std::uint64_t alike = 0;
    std::uint64_t untold = 0;
    for (std::uint64_t at = 0; at < bytes.size(); at += SalvagedFile::kSector) {
        const std::uint64_t to = std::min<std::uint64_t>(bytes.size(), at + SalvagedFile::kSector);
        const auto length = static_cast<std::size_t>(to - at);
        if (kept.unread().within(at, to) || record.unread().within(at, to)) {
            ++untold;
        } else if (copy.compare(at, length, bytes, at, length) == 0) {
            ++alike;
        } else if (std::string_view(copy).substr(at, length).find_first_not_of('\0') ==
                   std::string_view::npos) {
            ++untold;
        } else {
            return false;
        }
    }
    return alike > untold;
}

// The log of the record (its bytes as the disk gave them) that a rescue cut
// short between removing the record's log and putting the new record in its
// place left beside it: a damaged record kept as "<name>.damaged[-N].db" that
// is the record (keptOf), with its "-wal"; the last of them. Nothing when none
// is.
std::optional<fs::path> logLeftBeside(const fs::path& folder, const std::string& name,
                                      const SalvagedFile& record, DiskCalls& calls,
                                      const RecordRescue::Say& say) {
    const std::string start = name + ".damaged";
    std::optional<fs::path> found;
    int last = 0;
    std::error_code error;
    for (fs::directory_iterator item(folder, error), end; !error && item != end;
         item.increment(error)) {
        const std::string file = item->path().filename().string();
        if (file.size() < start.size() + 3 || file.rfind(start, 0) != 0 ||
            file.compare(file.size() - 3, 3, ".db") != 0) {
            continue;
        }
        const std::string number = file.substr(start.size(), file.size() - start.size() - 3);
        if (!number.empty() && (number.size() < 2 || number.size() > 9 || number[0] != '-' ||
                                !std::all_of(number.begin() + 1, number.end(), [](char c) {
                                    return std::isdigit(static_cast<unsigned char>(c));
                                }))) {
            continue;
        }
        const int n = number.empty() ? 1 : std::stoi(number.substr(1));
        const fs::path log = withSuffix(item->path(), "-wal");
        std::error_code ignored;
        if (n <= last || !fs::is_regular_file(fs::symlink_status(item->path(), ignored)) ||
            !fs::is_regular_file(fs::symlink_status(log, ignored))) {
            continue;
        }
        FileDescriptor kept(::open(item->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!kept.valid()) {
            throw Failure{item->path().string() + " cannot be opened: " + systemText(errno)};
        }
        if (keptOf(readFrom(kept.get(), item->path(), calls, say), record)) {
            found = log;
            last = n;
        }
    }
    return found;
}

// What the message adds of the pieces of the record (pages of `pageSize`
// bytes) and of its log (its header, and frames) that the disk did not give:
// nothing when it gave every byte.
std::string notGivenByDisk(const UnreadBytes& record, const UnreadBytes& log,
                           std::uint32_t pageSize) {
    const auto count = [](std::uint64_t n, const std::string& what) {
        return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
    };
    std::vector<std::string> parts;
    if (!record.empty()) {
        parts.push_back(count(record.pieces(0, pageSize), "page") + " of it");
    }
    // The log's header is 32 bytes, each frame's 24 before its page.
    const std::uint64_t frames = log.pieces(32, 24 + std::uint64_t{pageSize});
    if (log.within(0, 32)) {
        parts.push_back("its log's header" +
                        (frames > 1 ? " and " + count(frames - 1, "frame") : std::string()));
    } else if (!log.empty()) {
        parts.push_back(count(frames, "frame") + " of its log");
    }
    if (parts.empty()) {
        return {};
    }
    return "; the disk could not read " + parts[0] + (parts.size() > 1 ? " and " + parts[1] : "") +
           " (zeros in their place in the copy kept)";
}

// What the rescue puts beside the record gets the record's owner, group and
// mode: a user's record rescued by root stays the user's, and no more open.
void giveOwnerOf(const fs::path& file, const struct stat& owner) {
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat seen {};
    if (!fd.valid() || ::fstat(fd.get(), &seen) != 0) {
        throw Failure{file.string() + " cannot be opened: " + systemText(errno)};
    }
    if ((seen.st_uid != owner.st_uid || seen.st_gid != owner.st_gid) &&
        ::fchown(fd.get(), owner.st_uid, owner.st_gid) != 0) {
        throw Failure{file.string() + " cannot be given the record's owner: " + systemText(errno)};
    }
    if (::fchmod(fd.get(), owner.st_mode & 07777) != 0) {
        throw Failure{file.string() + " cannot be given the record's mode: " + systemText(errno)};
    }
}

std::string textOf(const Value& value) {
    return value.type == Value::Type::Text || value.type == Value::Type::Blob ? value.bytes : "";
}

// The record's tables and indexes as the library makes them, whatever the
// damaged record's own text of them says (one changed letter there would
// refuse or mislead the rescue), and the statements that make its indexes.
// Each gets its root from the damaged record's list of tables, read from its
// pages (SQLite refuses a file cut short or with a damaged page of any table
// before it lists them), where a row of it names one; none else (a root past
// the file's end is of a tree whose pages were cut away). A root is believed
// only where it leads to rows of its tree's shape (see DatabasePages). A list
// whose rows name trees, none of them the record's, is another program's
// database: refused, whatever its pages hold. A list none of whose rows reads
// gives no root: the trees are found by their shape (see readRows()).
std::vector<Table> readSchema(DatabasePages& pages, std::vector<std::string>& indexSql) {
    // type, name, tbl_name, rootpage, sql.
    const DatabasePages::Tree schema = pages.table(1, 5);
    std::set<std::string> named;
    std::map<std::string, std::uint32_t> roots;
    for (const Row& row : schema.rows) {
        if (row.values.size() != 5) {
            continue;
        }
        named.insert(textOf(row.values[1]));
        if (row.values[3].type == Value::Type::Integer && row.values[3].integer > 1 &&
            row.values[3].integer <= std::numeric_limits<std::uint32_t>::max()) {
            roots.emplace(textOf(row.values[1]), static_cast<std::uint32_t>(row.values[3].integer));
        }
    }
    // The schema made in memory, where SQLite tells what it means.
    Database db(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
    db.execute(PrintedFileJournal::schema());
    bool ours = false;
    std::vector<Table> tables;
    for (const auto& row :
         db.rows("SELECT type, name, sql FROM sqlite_schema WHERE type IN ('table', 'index') "
                 "ORDER BY rowid")) {
        ours = ours || named.count(row[1]) != 0;
        if (row[0] == "table") {
            Table table;
            table.name = row[1];
            table.sql = row[2];
            const auto root = roots.find(table.name);
            table.root = root != roots.end() ? root->second : 0;
            tables.push_back(std::move(table));
        } else if (!row[2].empty()) {
            indexSql.push_back(row[2]);
        }
    }
    if (!ours && !named.empty()) {
        throw Failure{"is no record of printed files"};
    }
    for (Table& table : tables) {
        table.withoutRowid = db.count(
                                 "SELECT wr FROM pragma_table_list WHERE schema = 'main' AND "
                                 "name = " +
                                 literal(table.name)) != 0;
        // cid, name, type, pk, notnull.
        const auto columns =
            db.rows("SELECT cid, name, upper(type), pk, \"notnull\" FROM pragma_table_info(" +
                    literal(table.name) + ") ORDER BY cid");
        // What each column takes, by its place among stored.
        const auto kinds = [&] {
            for (const std::string& name : table.stored) {
                const auto column = std::find_if(columns.begin(), columns.end(),
                                                 [&](const auto& info) { return info[1] == name; });
                table.kinds.push_back(
                    {column->at(2) == "INTEGER", column->at(4) == "0", column->at(2) == "TEXT"});
            }
        };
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
            kinds();
            continue;
        }
        for (const auto& column : columns) {
            if (keys == 1 && column[3] == "1" && column[2] == "INTEGER") {
                table.rowidColumn = static_cast<int>(table.stored.size());
            }
            table.stored.push_back(column[1]);
        }
        kinds();
        for (const auto& listed :
             db.rows("SELECT name, partial FROM pragma_index_list(" + literal(table.name) + ")")) {
            // An index whose root no row names is still the record's: its
            // columns tell an entry's identity.
            const auto root = roots.find(listed[0]);
            Index index;
            index.name = listed[0];
            index.root = root != roots.end() ? root->second : 0;
            index.full = listed[1] == "0";
            for (const auto& column : db.rows("SELECT cid FROM pragma_index_info(" +
                                              literal(index.name) + ") ORDER BY seqno")) {
                const int cid = std::stoi(column[0]);
                index.full = index.full && cid >= 0;
                index.columns.push_back(cid);
            }
            table.indexes.push_back(std::move(index));
        }
    }
    return tables;
}

// Reads every row that can be read, the indexes first, so that their pages
// are not taken for lost leaves of a table. Where the list of tables gave no
// root, every tree is found by its shape (see TreesByShape), and a file none
// of whose pages holds a row of the record's tables is another program's
// database: refused.
void readRows(DatabasePages& pages, std::vector<Table>& tables) {
    const bool listed = std::any_of(tables.begin(), tables.end(), [](const Table& table) {
        return table.root != 0 || std::any_of(table.indexes.begin(), table.indexes.end(),
                                              [](const Index& index) { return index.root != 0; });
    });
    if (!listed) {
        if (!TreesByShape(tables).read(pages)) {
            throw Failure{"is no record of printed files"};
        }
    } else {
        for (Table& table : tables) {
            for (Index& index : table.indexes) {
                index.tree = pages.index(index.root, index.columns.size() + 1);
            }
        }
        for (Table& table : tables) {
            DatabasePages::Tree tree = table.withoutRowid
                                           ? pages.index(table.root, table.stored.size())
                                           : pages.table(table.root, table.stored.size());
            table.whole = tree.whole;
            table.unread = std::move(tree.unread);
            for (Row& row : tree.rows) {
                table.rows.push_back(Table::Row::of(std::move(row)));
            }
        }
    }
    // The pages under a damaged page or root, each taken by the one damaged
    // tree whose rows have their number of values (a table's leaves by a
    // table, an index's pages by an index or a table without rowid).
    for (DatabasePages::Orphan& orphan : pages.orphans()) {
        const auto fits = [&](std::size_t values) {
            return std::all_of(orphan.rows.begin(), orphan.rows.end(),
                               [&](const Row& row) { return row.values.size() == values; });
        };
        std::vector<std::vector<Row>*> takers;
        std::vector<Table*> tablesTaking;
        for (Table& table : tables) {
            if (!table.whole && table.withoutRowid != orphan.isTable && fits(table.stored.size())) {
                tablesTaking.push_back(&table);
            }
            for (Index& index : table.indexes) {
                if (!orphan.isTable && !index.tree.whole && fits(index.columns.size() + 1)) {
                    takers.push_back(&index.tree.rows);
                }
            }
        }
        if (takers.size() + tablesTaking.size() != 1) {
            continue;
        }
        for (Row& row : orphan.rows) {
            if (takers.empty()) {
                tablesTaking.front()->rows.push_back(Table::Row::of(std::move(row)));
            } else {
                takers.front()->push_back(std::move(row));
            }
        }
    }
    // Rows of a page read in an older version (see WriteAheadLog): an entry
    // there is of a file printed, whose identity (its size, time and digest
    // too) it alone guards, and which was removed since only once gone; a
    // folder there was one. Kept, unless a row read as it is holds their
    // rowid (then they are its older version, or of an entry removed since),
    // and after those rows (a folder's path goes to its row as it is). An
    // index entry there may be of one removed since: it names none. A
    // flight or a setting there may be settled or changed since: not kept,
    // as one on a page that does not read.
    for (Table& table : tables) {
        for (Index& index : table.indexes) {
            std::vector<Row>& rows = index.tree.rows;
            rows.erase(
                std::remove_if(rows.begin(), rows.end(), [](const Row& row) { return row.older; }),
                rows.end());
        }
        // Most rescues read no page older: they pay for no look-up of rowids.
        if (std::none_of(table.rows.begin(), table.rows.end(),
                         [](const Table::Row& row) { return row.older; })) {
            continue;
        }
        const bool keepsOlder =
            !table.withoutRowid && (table.name == "printed" || table.name == "folders");
        std::set<std::int64_t> current;
        for (const Table::Row& row : table.rows) {
            if (!row.older) {
                current.insert(row.rowid);
            }
        }
        std::vector<Table::Row>& rows = table.rows;
        rows.erase(std::remove_if(rows.begin(), rows.end(),
                                  [&](const Table::Row& row) {
                                      return row.older &&
                                             (!keepsOlder || current.count(row.rowid) != 0);
                                  }),
                   rows.end());
        std::stable_partition(rows.begin(), rows.end(),
                              [](const Table::Row& row) { return !row.older; });
    }
}

// The new record in `file`: the damaged one's tables and indexes, and every
// row read that fits its table (its number of values, its columns'
// constraints, a key no other row kept holds); each row tells whether it was
// kept. Checked whole.
void writeRecord(const fs::path& file, std::vector<Table>& tables,
                 const std::vector<std::string>& indexSql) {
    Database db(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.execute("BEGIN");
    for (const Table& table : tables) {
        db.execute(table.sql);
    }
    // Before the rows: a row that breaks a UNIQUE index is not kept.
    for (const std::string& sql : indexSql) {
        db.execute(sql);
    }
    std::map<std::string, std::int64_t> kept;
    for (Table& table : tables) {
        std::string columns = table.withoutRowid ? "" : "rowid";
        std::string values = table.withoutRowid ? "" : "?";
        for (std::size_t i = 0; i < table.stored.size(); ++i) {
            if (static_cast<int>(i) == table.rowidColumn) {
                continue;
            }
            columns += (columns.empty() ? "" : ", ") + identifier(table.stored[i]);
            values += values.empty() ? "?" : ", ?";
        }
        const std::string sql =
            "INSERT INTO " + identifier(table.name) + "(" + columns + ") VALUES (" + values + ")";
        sqlite3_stmt* insert = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &insert, nullptr) != SQLITE_OK) {
            throw Failure{sqlite3_errmsg(db.get())};
        }
        // The rows under their own rowids first: one given a new rowid by
        // SQLite takes none of theirs.
        std::vector<Table::Row*> order;
        for (Table::Row& row : table.rows) {
            order.push_back(&row);
        }
        std::stable_partition(order.begin(), order.end(),
                              [](const Table::Row* row) { return !row->newRowid; });
        for (Table::Row* held : order) {
            Table::Row& row = *held;
            if (!table.fits(row)) {
                continue;  // too few or too many values, one of another kind, or a path with a NUL
            }
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
            int at = 1;
            if (!table.withoutRowid && !row.newRowid) {
                sqlite3_bind_int64(insert, at, row.rowid);
            }
            at += table.withoutRowid ? 0 : 1;
            for (std::size_t i = 0; i < table.stored.size(); ++i) {
                if (static_cast<int>(i) != table.rowidColumn) {
                    bindValue(insert, at++, row.values[i]);
                }
            }
            const int result = sqlite3_step(insert);
            // A value its column refuses, or a key another row holds: this
            // row alone is not kept.
            if (result != SQLITE_DONE && (result & 0xFF) != SQLITE_CONSTRAINT) {
                const std::string why = sqlite3_errmsg(db.get());
                sqlite3_finalize(insert);
                throw Failure{"a row of " + table.name + " cannot be written: " + why};
            }
            row.kept = result == SQLITE_DONE;
            kept[table.name] += row.kept ? 1 : 0;
        }
        sqlite3_finalize(insert);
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
        const std::int64_t read = kept[table.name];
        const std::int64_t written = db.count("SELECT count(*) FROM " + identifier(table.name));
        if (written != read + (homeless && !noFolder && table.name == "folders" ? 1 : 0)) {
            throw Failure{"the new record holds " + std::to_string(written) + " rows of " +
                          table.name + ", not the " + std::to_string(read) + " kept"};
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

// SQLite's integrity_check of the file says "ok". One SQLite cannot open or
// check (a damaged header: its page size, its size, its versions) is not
// sound, as one it finds damage in.
bool sound(const fs::path& file) {
    try {
        Database db(file, SQLITE_OPEN_READONLY);
        const auto check = db.rows("PRAGMA integrity_check");
        // Nor is one whose header or list of tables the library cannot use
        // (one SQLite reads only, a changed name), whatever SQLite says.
        std::string header(24, '\0');
        std::ifstream(file, std::ios::binary).read(header.data(), 24);
        const std::string fixed = header.substr(18);
        const std::string schema =
            "SELECT type, name, tbl_name, sql FROM sqlite_schema ORDER BY name";
        Database library(":memory:",
                         SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_MEMORY);
        library.execute(PrintedFileJournal::schema());
        if (check.size() != 1 || check[0][0] != "ok" ||
            (fixed != std::string("\2\2\0\x40\x20\x20", 6) &&
             fixed != std::string("\1\1\0\x40\x20\x20", 6)) ||
            db.rows(schema) != library.rows(schema)) {
            return false;
        }
    } catch (const Failure&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
    // And the library takes it (the copy, which goes anyway).
    fs::path name = file;
    PrintedFileJournal journal(name.replace_extension());
    return journal.check();
}

// Working folders of earlier rescues of this record that were cut short
// (killed, a power cut): a running rescue holds a lock on its own.
void clearStaleWork(const fs::path& folder, const std::string& prefix) {
    std::error_code error;
    for (fs::directory_iterator item(folder, error), end; !error && item != end;
         item.increment(error)) {
        const std::string name = item->path().filename().string();
        if (name.rfind(prefix, 0) != 0 || name.size() != prefix.size() + 6) {
            continue;
        }
        FileDescriptor stale(
            ::open(item->path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (stale.valid() && ::flock(stale.get(), LOCK_EX | LOCK_NB) == 0) {
            std::error_code ignored;
            fs::remove_all(item->path(), ignored);
        }
    }
}

// The rescue's working folder beside the record, locked while it lives (a
// later rescue leaves it alone) and removed with all it holds at its end.
class WorkFolder {
  public:
    WorkFolder() = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    ~WorkFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            fs::remove_all(path_, ignored);
        }
    }

    // A new one from a mkdtemp() pattern.
    void make(const std::string& pattern) {
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (::mkdtemp(buffer.data()) == nullptr) {
            throw Failure{"no working folder can be made beside it: " + systemText(errno)};
        }
        path_ = buffer.data();
        lock_.reset(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!lock_.valid() || ::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
            throw Failure{"its working folder cannot be locked: " + systemText(errno)};
        }
    }
    fs::path operator/(const std::string& name) const { return path_ / name; }

  private:
    fs::path path_;
    FileDescriptor lock_;
};

// The mark that the record was found damaged goes once the record under its
// name is whole (put in place, or found sound): programs use it again. What
// to add to the message.
std::string clearDamageMark(const fs::path& database, DiskCalls* calls, bool sound) {
    const fs::path mark = PrintedFileJournal::damageMark(database);
    if (::unlink(mark.c_str()) != 0) {
        return errno == ENOENT ? std::string()
                               : "; its mark as damaged, " + mark.string() +
                                     ", cannot be removed: " + systemText(errno) +
                                     "; remove it, or nothing prints through the record";
    }
    // A mark a power cut brings back asks only for a rescue more.
    calls->syncFolder(mark.parent_path());
    return sound ? "; it had been found damaged (a read gone wrong, or damage mended since): "
                   "its mark " +
                       mark.string() + " is removed, and it is used again"
                 : "; its mark as damaged is removed";
}

// What is said of kept entries whose files no longer match them: read, not
// lost, but their files print again all the same.
std::string changedFiles(std::int64_t changed) {
    if (changed == 0) {
        return {};
    }
    std::string text("; ");
    text += std::to_string(changed);
    text += changed == 1 ? " entry kept no longer matches its file (damaged, or the file written "
                           "again since): it prints again"
                         : " entries kept no longer match their files (damaged, or the files "
                           "written again since): they print again";
    return text;
}

}  // namespace

RecordRescue::RecordRescue(std::filesystem::path database, DiskCalls* calls)
    : database_(std::move(database)), calls_(calls != nullptr ? calls : &DiskCalls::real()) {}

RecordRescue::Outcome RecordRescue::run() {
    Outcome outcome;
    const fs::path folder = database_.parent_path().empty() ? "." : database_.parent_path();
    const std::string file = database_.filename().string();
    const fs::path wal = withSuffix(database_, "-wal");
    // The record's users kept away until the new record is in place and all
    // beside it done (see RecordLock); a lock file made here goes again.
    RecordLock users;
    struct LetGo {
        RecordLock& lock;
        ~LetGo() { lock.release(true); }
    } letGo{users};
    WorkFolder work;
    try {
        if (file.size() <= 3 || file.compare(file.size() - 3, 3, ".db") != 0) {
            throw Failure{"is no record's database (<name>.db)"};
        }
        const std::string name = file.substr(0, file.size() - 3);
        // A link is never the record a program uses (the library opens none),
        // and the rescue works beside the file it is given: through a link,
        // in a folder the user did not name. The user names the file itself.
        struct stat named {};
        if (::lstat(database_.c_str(), &named) == 0 && S_ISLNK(named.st_mode)) {
            std::error_code unresolved;
            const fs::path target = fs::canonical(database_, unresolved);
            throw Failure{"is a symbolic link: give the record's own path" +
                          (unresolved ? std::string() : " (" + target.string() + ")")};
        }
        if (!users.take(database_, RecordLock::Mode::Exclusive)) {
            throw Failure{errno == EWOULDBLOCK ? kInUse
                                               : RecordLock::fileOf(database_).string() +
                                                     " cannot be locked: " + systemText(errno)};
        }
        // Only read: a record its owner made read-only is rescued all the
        // same (the new one takes its name by a rename in the folder).
        FileDescriptor record(::open(database_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        const bool writable = record.valid();
        if (!writable && (errno == EACCES || errno == EROFS)) {
            record.reset(::open(database_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        }
        struct stat seen {};
        if (!record.valid() || ::fstat(record.get(), &seen) != 0) {
            throw Failure{"cannot be opened: " + systemText(errno)};
        }
        if (!S_ISREG(seen.st_mode)) {
            throw Failure{"is no file"};
        }
        if (users.made()) {
            giveOwnerOf(RecordLock::fileOf(database_), seen);
        }
        // SQLite's own lock too, held until the end, for programs that know
        // no lock file: one that holds the record open is refused, and one
        // that opens it meanwhile waits. Without the right to write the file
        // only a read lock can be held: a lock of another is looked for.
        struct flock lock {};
        lock.l_type = writable ? F_WRLCK : F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = kSharedFirst;
        lock.l_len = kSharedSize;
        bool inUse = false;
        if (!writable) {
            struct flock other = lock;
            other.l_type = F_WRLCK;
            if (::fcntl(record.get(), F_OFD_GETLK, &other) != 0) {
                throw Failure{"cannot be locked: " + systemText(errno)};
            }
            inUse = other.l_type != F_UNLCK;
        }
        if (!inUse && ::fcntl(record.get(), F_OFD_SETLK, &lock) != 0) {
            if (errno != EAGAIN && errno != EACCES) {
                throw Failure{"cannot be locked: " + systemText(errno)};
            }
            inUse = true;
        }
        if (inUse) {
            throw Failure{kInUse};
        }
        const std::string prefix = "." + file + ".rescue-";
        clearStaleWork(folder, prefix);
        work.make((folder / (prefix + "XXXXXX")).string());

        // The damaged record as the disk gives it, to keep, and a copy to read.
        const fs::path kept = work / "damaged.db";
        const fs::path copy = work / "read.db";
        const SalvagedFile recordRead = readFrom(record.get(), database_, *calls_, say_, true);
        writeCopy(kept, recordRead.bytes(), calls_);
        giveOwnerOf(kept, seen);
        writeCopy(copy, recordRead.bytes());
        FileDescriptor log(::open(wal.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        const bool ownLog = log.valid();
        if (!ownLog && errno != ENOENT) {
            throw Failure{wal.string() + " cannot be opened: " + systemText(errno)};
        }
        // A record without a log of its own may be one a rescue cut short
        // left without it: the log is the one kept beside.
        const std::optional<fs::path> leftBeside =
            ownLog ? std::nullopt : logLeftBeside(folder, name, recordRead, *calls_, say_);
        if (leftBeside) {
            log.reset(::open(leftBeside->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!log.valid()) {
                throw Failure{leftBeside->string() + " cannot be opened: " + systemText(errno)};
            }
        }
        const bool hasLog = log.valid();
        std::optional<SalvagedFile> logFile;
        if (hasLog) {
            struct stat logSeen {};
            if (::fstat(log.get(), &logSeen) != 0) {
                throw Failure{wal.string() + " cannot be read: " + systemText(errno)};
            }
            logFile = readFrom(log.get(), leftBeside ? *leftBeside : wal, *calls_, say_);
            writeCopy(withSuffix(kept, "-wal"), logFile->bytes(), calls_);
            giveOwnerOf(withSuffix(kept, "-wal"), logSeen);
        }
        std::string unread;
        std::optional<DatabasePages> pages = DatabasePages::open(copy, unread, recordRead.unread());
        std::optional<WriteAheadLog> logRead;
        if (hasLog && pages) {
            // The log's index, where the record's own log has one: it may tell
            // the pages of frames that do not read (see WriteAheadLog). Only
            // read, and nothing counts on it.
            std::optional<SalvagedFile> index;
            const fs::path shm = withSuffix(database_, "-shm");
            FileDescriptor indexFile(ownLog ? ::open(shm.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)
                                            : -1);
            try {
                if (indexFile.valid()) {
                    index = readFrom(indexFile.get(), shm, *calls_, say_);
                }
            } catch (const Failure&) {
            }
            logRead.emplace(logFile->bytes(), pages->pageSize(), logFile->unread(),
                            index ? std::string_view(index->bytes()) : std::string_view(),
                            index ? index->unread() : UnreadBytes(), recordRead.bytes());
        }
        if (hasLog && (!logRead || (logRead->whole() && recordRead.unread().empty())) &&
            (!pages || pages->firstPageReads())) {
            // A log SQLite takes whole goes into the copy, which is then read
            // alone (not where the file's page 1 does not read: SQLite opens
            // no such file; nor where pages of the record did not read: a page
            // the log gives is read from it). A read opens the log; SQLite
            // reads a file shorter than its header says only with its schema
            // writable.
            writeCopy(withSuffix(copy, "-wal"), logFile->bytes());
            {
                Database db(copy, SQLITE_OPEN_READWRITE);
                db.execute("PRAGMA writable_schema = ON");
                db.rows("PRAGMA schema_version");
                if (sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                              nullptr, nullptr) != SQLITE_OK) {
                    throw Failure{std::string("its log cannot be taken in: ") +
                                  sqlite3_errmsg(db.get())};
                }
            }
            if (fs::exists(withSuffix(copy, "-wal")) &&
                fs::file_size(withSuffix(copy, "-wal")) != 0) {
                throw Failure{"its log cannot be taken in"};
            }
            pages = DatabasePages::open(copy, unread, recordRead.unread());
        } else if (logRead) {
            // One that SQLite does not take whole is read frame by frame.
            pages->readWith(*logRead);
        }
        if (!pages) {
            throw Failure{unread};
        }
        // Then the record is never sound: the log SQLite would read is not
        // all it holds, or not beside it.
        const bool logDamaged = leftBeside || (logRead && !logRead->whole());
        std::vector<std::string> indexSql;
        std::vector<Table> tables = readSchema(*pages, indexSql);
        const auto find = [&](const char* wanted) -> Table* {
            const auto found = std::find_if(tables.begin(), tables.end(),
                                            [&](const Table& t) { return t.name == wanted; });
            return found != tables.end() ? &*found : nullptr;
        };
        readRows(*pages, tables);
        std::map<std::string, Table::Claims> claims;
        for (Table& table : tables) {
            if (!table.withoutRowid) {
                claims[table.name] = table.claims();
                table.giveRowids(claims[table.name]);
            }
        }
        // A folder's path is what its entries' files are found by: where its
        // row and its readable index differ, the index's is taken, unless the
        // row's alone names a folder there is.
        find("folders")->takeClaims(claims["folders"], [](const Table::Row& row,
                                                          const auto& claim) {
            const auto isFolder = [](const Value& path) {
                std::error_code error;
                return path.bytes.find('\0') == std::string::npos &&
                       fs::is_directory(path.bytes, error);
            };
            return std::all_of(claim.begin(), claim.end(), [&](const auto& column) {
                return column.first < 0 || column.first >= static_cast<int>(row.values.size()) ||
                       (isFolder(row.values[static_cast<std::size_t>(column.first)]) &&
                        !isFolder(column.second));
            });
        });

        const fs::path fresh = work / file;
        writeRecord(fresh, tables, indexSql);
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
        const Table& printed = *find("printed");
        // A log whose end does not read may have held entries nothing read
        // names: the rows its unverified frames still hold name what they can.
        const bool logCut = logRead && logRead->endUnread();
        LostEntries::LogEnd logEnd;
        logEnd.unread = logCut;
        const auto rowsOf = [&](const std::vector<std::string_view>& frames,
                                std::vector<Table::Row>& rows) {
            for (const std::string_view page : frames) {
                for (Row& row : pages->leafRows(page, printed.stored.size())) {
                    rows.push_back(Table::Row::of(std::move(row)));
                }
            }
        };
        if (logRead) {
            if (logCut) {
                rowsOf(logRead->unverified(), logEnd.rows);
            }
            logEnd.framesLost = logRead->framesLost();
            logEnd.firstLost = logRead->firstLost();
            const std::vector<std::string_view> lostPages = logRead->lost();
            rowsOf(lostPages, logEnd.lostRows);
            // What an index's leaf in a frame that did not read still says of
            // an entry the readable indexes name fills in what they do not:
            // its file, by device and inode, is then named where it is.
            for (const Index& index : printed.indexes) {
                if (!index.full) {
                    continue;
                }
                for (const std::string_view page : lostPages) {
                    for (const Row& key : pages->leafRows(page, index.columns.size() + 1, false)) {
                        const Value& rowid = key.values.back();
                        const auto claim = claims["printed"].find(rowid.integer);
                        if (rowid.type != Value::Type::Integer ||
                            claim == claims["printed"].end()) {
                            continue;
                        }
                        for (std::size_t i = 0; i < index.columns.size(); ++i) {
                            claim->second.emplace(index.columns[i], key.values[i]);
                        }
                    }
                }
            }
        }
        const LostEntries lost(printed, claims["printed"], *find("folders"), logEnd, database_);
        outcome.kept = std::count_if(printed.rows.begin(), printed.rows.end(),
                                     [](const Table::Row& row) { return row.kept; });
        if (lost.exact()) {
            outcome.lost = lost.count();
        }

        // Read whole: every page of every tree, every row kept under its own
        // rowid, nothing lost, and SQLite's own check of it says so.
        const bool whole = std::all_of(tables.begin(), tables.end(), [](const Table& table) {
            return table.whole &&
                   std::all_of(table.indexes.begin(), table.indexes.end(),
                               [](const Index& index) { return index.tree.whole; }) &&
                   std::all_of(table.rows.begin(), table.rows.end(),
                               [](const Table::Row& row) { return row.kept && !row.newRowid; });
        });
        // What the disk did not give: never sound.
        const std::string notGiven = notGivenByDisk(
            recordRead.unread(), logFile ? logFile->unread() : UnreadBytes(), pages->pageSize());
        if (whole && lost.count() == 0 && lost.changed() == 0 && !logDamaged && notGiven.empty() &&
            sound(copy)) {
            outcome.done = true;
            outcome.sound = true;
            outcome.message = "the record is sound: all " + std::to_string(outcome.kept) +
                              " entries read; nothing was changed" +
                              clearDamageMark(database_, calls_, true);
            return outcome;
        }
        outcome.lostFiles = lost.files();
        giveOwnerOf(fresh, seen);

        // The damaged record beside it, on the disk before the record changes,
        // and the list of the files lost with it.
        std::string kept_as;
        for (int n = 1;; ++n) {
            kept_as = name + (n == 1 ? ".damaged" : ".damaged-" + std::to_string(n));
            outcome.damaged = folder / (kept_as + ".db");
            outcome.lostList = folder / (kept_as + ".lost.txt");
            if (!fs::exists(fs::symlink_status(outcome.damaged)) &&
                !fs::exists(fs::symlink_status(withSuffix(outcome.damaged, "-wal"))) &&
                !fs::exists(fs::symlink_status(outcome.lostList))) {
                break;
            }
        }
        if (outcome.lostFiles.empty()) {
            outcome.lostList.clear();
        }
        const fs::path damagedLog = withSuffix(outcome.damaged, "-wal");
        // What was put beside the record goes again.
        const auto undo = [&](const std::string& why) {
            std::error_code ignored;
            fs::remove(outcome.damaged, ignored);
            fs::remove(damagedLog, ignored);
            if (!outcome.lostList.empty()) {
                fs::remove(outcome.lostList, ignored);
            }
            return Failure{why};
        };
        const fs::path list = work / "lost.txt";
        if (!outcome.lostList.empty()) {
            std::string text;
            for (const std::string& line : outcome.lostFiles) {
                text += line + "\n";
            }
            FileDescriptor out(::open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
            if (!out.valid() ||
                ::write(out.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
                !calls_->syncData(out.get(), list)) {
                throw Failure{"the list of the files lost cannot be written: " + systemText(errno)};
            }
            giveOwnerOf(list, seen);
        }
        if (!calls_->renameNoReplace(kept, outcome.damaged)) {
            throw undo("the damaged record cannot be kept as " + outcome.damaged.string() + ": " +
                       systemText(errno));
        }
        if (hasLog && !calls_->renameNoReplace(withSuffix(kept, "-wal"), damagedLog)) {
            throw undo("the damaged record's log cannot be kept as " + damagedLog.string() + ": " +
                       systemText(errno));
        }
        if (!outcome.lostList.empty() && !calls_->renameNoReplace(list, outcome.lostList)) {
            throw undo("the list of the files lost cannot be kept as " + outcome.lostList.string() +
                       ": " + systemText(errno));
        }
        if (!calls_->syncFolder(folder)) {
            throw undo("its folder cannot be synced: " + systemText(errno));
        }
        // Its log would be read into the new record: it goes first, and comes
        // back should the new record not take the name. No order of the two
        // leaves the record whole at every moment between them (SQLite reads a
        // log beside any database); a cut there leaves the copy kept whole,
        // and the record byte for byte that copy without a log: the next
        // rescue reads it with the copy's log (logLeftBeside).
        if (ownLog && !calls_->unlink(wal)) {
            throw undo(wal.string() + " cannot be removed: " + systemText(errno));
        }
        // The damaged record back under its name, from the copy kept: what
        // is said when that fails too.
        const auto putBack = [&](bool database, const std::string& why) {
            DiskCalls& real = DiskCalls::real();
            if ((database && !real.rename(outcome.damaged, database_)) ||
                (ownLog && !real.renameNoReplace(damagedLog, wal))) {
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
            (outcome.lost
                 ? std::to_string(*outcome.lost)
                 : "at least " + std::to_string(lost.count()) +
                       (logCut                   ? " (the end of its log does not read)"
                        : logEnd.framesLost != 0 ? " (committed frames of its log do not read)"
                                                 : " (no index of them reads whole)")) +
            changedFiles(lost.changed()) + "; the damaged record is kept as " +
            outcome.damaged.string() + notGiven + clearDamageMark(database_, calls_, false);
    } catch (const Failure& failure) {
        outcome = {};
        outcome.message = failure.why + (failure.changed ? "" : "; it was not changed");
    } catch (const std::exception& failure) {
        outcome = {};
        outcome.message = std::string(failure.what()) + "; it was not changed";
    }
    return outcome;
}

std::string RecordRescue::Outcome::report(const std::string& database) const {
    std::string text = database + ": " + message + "\n";
    if (!lostList.empty()) {
        text += database + ": the files of the entries that could not be read print again: take " +
                "them out of the folders watched or scanned first; they are listed in " +
                lostList.string() + " too:\n";
        for (const std::string& line : lostFiles) {
            text += line + "\n";
        }
    }
    return text;
}
