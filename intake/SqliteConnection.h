#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "intake/RecordLock.h"

struct sqlite3;
struct sqlite3_stmt;

// One connection to an SQLite database, with its statements prepared once
// and kept. Failures never throw: a call that fails returns false and
// error() tells why, in the system's words when the system refused (a full
// disk, a folder where the file should be), else in SQLite's.
class SqliteConnection {
  public:
    // A statement of this connection, reset and unbound for every use.
    class Statement {
      public:
        // Reset when done with, so that no read stays open.
        ~Statement();
        Statement(const Statement&) = default;
        Statement& operator=(const Statement&) = delete;
        Statement& bind(int index, std::int64_t value);
        Statement& bind(int index, std::string_view bytes);  // as a blob
        // The next row; false at the end or on failure (then the connection
        // tells which).
        bool step();
        // Runs to the end.
        bool run();
        // A step failed: the rows seen so far are not all there are.
        bool failed() const noexcept { return failed_; }
        std::int64_t integer(int column) const;
        std::string bytes(int column) const;
        bool isNull(int column) const;

      private:
        friend class SqliteConnection;
        Statement(SqliteConnection& connection, sqlite3_stmt* statement);
        SqliteConnection& connection_;
        sqlite3_stmt* statement_;
        bool failed_ = false;
    };

    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    // Opens (or creates) the database, never through a link. `held`: a lock
    // kept for as long as the connection is open, let go when it closes (or
    // at once when it does not open).
    bool open(const std::filesystem::path& file, RecordLock held = {});
    bool isOpen() const noexcept { return db_ != nullptr; }
    // The file open is no longer the one under its name (removed, or another
    // put there). Its last close then leaves the log under the name alone:
    // that log is the other file's.
    bool moved() const;
    void close();

    // Statements without parameters or results, several at once.
    bool execute(const char* sql);
    // A prepared statement; nothing when sql does not compile (error() says).
    std::optional<Statement> prepare(const char* sql);

    // The first failure since clearError() (or open()), of a call or of a
    // statement it prepared: empty when all went well. A user clears it when
    // it starts one piece of work, so that an earlier failure never reads as
    // this one's, and a later call never hides the reason of the first.
    const std::string& error() const noexcept { return error_; }
    // The system's error number behind that failure, when there was one.
    int systemError() const noexcept { return systemError_; }
    // That failure was a read of the database (refused by the disk, or what
    // it gave damaged, or kept out by another's lock past the busy wait),
    // whatever the statement was to do.
    bool readFailed() const noexcept { return readFailed_; }
    // That failure was damage: what the database or its log gave was read
    // whole but does not hold together. A read the disk refused is no damage,
    // even where SQLite takes it for damage ("malformed").
    bool damaged() const noexcept { return damaged_; }
    void clearError();

  private:
    void fail();

    sqlite3* db_ = nullptr;
    RecordLock held_;
    std::map<const char*, sqlite3_stmt*> statements_;
    std::string error_;
    int systemError_ = 0;
    bool readFailed_ = false;
    bool damaged_ = false;
    // The reads refused on this thread when clearError() was called outside
    // a transaction: a failure since then that SQLite calls damage and
    // follows a refusal is that refusal.
    std::uint64_t refusalsBefore_ = 0;
};
