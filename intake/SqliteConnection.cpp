#include "intake/SqliteConnection.h"

#include <sqlite3.h>

#include <cstring>
#include <utility>

#include "intake/RefusalCountingVfs.h"

SqliteConnection::Statement::Statement(SqliteConnection& connection, sqlite3_stmt* statement)
    : connection_(connection), statement_(statement) {
    sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
}

SqliteConnection::Statement::~Statement() {
    sqlite3_reset(statement_);
}

SqliteConnection::Statement& SqliteConnection::Statement::bind(int index, std::int64_t value) {
    failed_ = failed_ || sqlite3_bind_int64(statement_, index, value) != SQLITE_OK;
    return *this;
}

SqliteConnection::Statement& SqliteConnection::Statement::bind(int index, std::string_view bytes) {
    // A zero-length blob, not NULL, for empty text.
    failed_ = failed_ || sqlite3_bind_blob64(statement_, index, bytes.empty() ? "" : bytes.data(),
                                             bytes.size(), SQLITE_TRANSIENT) != SQLITE_OK;
    return *this;
}

bool SqliteConnection::Statement::step() {
    if (failed_) {
        connection_.fail();
        return false;
    }
    const int result = sqlite3_step(statement_);
    if (result == SQLITE_ROW) {
        return true;
    }
    if (result != SQLITE_DONE) {
        connection_.fail();
        failed_ = true;
    }
    return false;
}

bool SqliteConnection::Statement::run() {
    while (step()) {
    }
    return !failed_;
}

std::int64_t SqliteConnection::Statement::integer(int column) const {
    return sqlite3_column_int64(statement_, column);
}

std::string SqliteConnection::Statement::bytes(int column) const {
    const void* data = sqlite3_column_blob(statement_, column);
    const int size = sqlite3_column_bytes(statement_, column);
    if (data == nullptr || size <= 0) {
        return {};
    }
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

bool SqliteConnection::Statement::isNull(int column) const {
    return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

SqliteConnection::~SqliteConnection() {
    close();
}

void SqliteConnection::close() {
    for (auto& [sql, statement] : statements_) {
        sqlite3_finalize(statement);
    }
    statements_.clear();
    if (db_ != nullptr) {
        // A last connection takes the log into the database and removes it:
        // from a file no longer under the name, the log there is another's,
        // and taken in here it would be lost to the file it belongs to.
        if (moved()) {
            sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        }
        sqlite3_close_v2(db_);
        db_ = nullptr;
    }
    held_.release();
}

bool SqliteConnection::moved() const {
    int moved = 0;
    return db_ != nullptr &&
           sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

bool SqliteConnection::open(const std::filesystem::path& file, RecordLock held) {
    close();
    clearError();
    held_ = std::move(held);
    const int result = sqlite3_open_v2(
        file.c_str(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX,
        RefusalCountingVfs::fileSystem());
    if (result != SQLITE_OK) {
        fail();
        close();
        return false;
    }
    sqlite3_extended_result_codes(db_, 1);
    return true;
}

void SqliteConnection::fail() {
    // The first failure is the reason: what fails after it (a rollback, a
    // statement that needed its result) says less.
    if (!error_.empty()) {
        return;
    }
    if (db_ == nullptr) {
        error_ = "out of memory";
        systemError_ = 0;
        return;
    }
    systemError_ = sqlite3_system_errno(db_);
    const int code = sqlite3_extended_errcode(db_);
    // SQLite answers a read the disk refused with EIO by SQLITE_IOERR_CORRUPTFS,
    // and inside a statement by SQLITE_CORRUPT, as if the database were
    // damaged, also for every statement of its transaction after it: any
    // read refused since the work began tells the two apart.
    const int refused =
        (code & 0xFF) == SQLITE_CORRUPT && RefusalCountingVfs::count() != refusalsBefore_
            ? RefusalCountingVfs::lastError()
            : 0;
    damaged_ = (code & 0xFF) == SQLITE_CORRUPT && refused == 0;
    // A database another still held when the wait ran out was not read
    // either: what it holds is as unknown.
    readFailed_ = code == SQLITE_IOERR_READ || code == SQLITE_IOERR_SHORT_READ ||
                  code == SQLITE_IOERR_CORRUPTFS || (code & 0xFF) == SQLITE_CORRUPT ||
                  (code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED;
    if (refused != 0) {
        systemError_ = refused;
        error_ = std::strerror(refused);
        return;
    }
    // Where the system refused, its own words say more than SQLite's
    // ("unable to open database file", "disk I/O error").
    const bool systemsFault = (code & 0xFF) == SQLITE_CANTOPEN || (code & 0xFF) == SQLITE_IOERR ||
                              (code & 0xFF) == SQLITE_FULL || (code & 0xFF) == SQLITE_READONLY;
    error_ = systemsFault && systemError_ != 0 ? std::strerror(systemError_) : sqlite3_errmsg(db_);
    // Causes SQLite knows without the system's word for them.
    if (code == SQLITE_CANTOPEN_SYMLINK || ((code & 0xFF) == SQLITE_FULL && systemError_ == 0)) {
        systemError_ = code == SQLITE_CANTOPEN_SYMLINK ? ELOOP : ENOSPC;
        error_ = std::strerror(systemError_);
    }
}

void SqliteConnection::clearError() {
    error_.clear();
    systemError_ = 0;
    readFailed_ = false;
    damaged_ = false;
    // SQLite answers every statement of a transaction after a refused read
    // as damage, also with no read of its own: inside one, a refusal since
    // it began still counts.
    if (db_ == nullptr || sqlite3_get_autocommit(db_) != 0) {
        refusalsBefore_ = RefusalCountingVfs::count();
    }
}

bool SqliteConnection::execute(const char* sql) {
    if (db_ == nullptr) {
        return false;
    }
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail();
        return false;
    }
    return true;
}

std::optional<SqliteConnection::Statement> SqliteConnection::prepare(const char* sql) {
    if (db_ == nullptr) {
        return std::nullopt;
    }
    // Keyed by the text's address: every statement is a literal of its caller.
    auto known = statements_.find(sql);
    if (known == statements_.end()) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
            SQLITE_OK) {
            fail();
            return std::nullopt;
        }
        known = statements_.emplace(sql, statement).first;
    }
    return Statement(*this, known->second);
}
