#pragma once

// The lock that keeps the rescue of a record of printed files and the
// record's users apart, taken on a file beside its database,
// "<name>.db-lock". The database itself cannot carry it: the rescue puts a
// new one under its name, and a lock on the old file tells nothing to a
// program that opens the new one.
//
//  - Every user holds it shared for as long as its connection to the record
//    is open, taken before the database is opened; the rescue holds it
//    exclusive from before it opens the record to its end, new record in
//    place. A user that comes meanwhile waits; the rescue refuses a record
//    a user holds.
//  - The lock file is made by whoever finds it missing and is left there;
//    only a rescue that made it removes it again, while it still holds it,
//    and only while the name still gives the file it holds.
//    A lock taken on a file no longer under the name (removed or replaced
//    meanwhile) is taken again on the one there now, so that the lock held
//    is always the one the name gives.
//  - The file is opened for reading only and never through a link, and
//    only a regular file is taken.

#include <chrono>
#include <filesystem>

#include "intake/FileDescriptor.h"

class RecordLock {
  public:
    enum class Mode { Shared, Exclusive };

    // The lock file of the database `database`.
    static std::filesystem::path fileOf(const std::filesystem::path& database);

    RecordLock() = default;
    RecordLock(RecordLock&& other) noexcept;
    RecordLock& operator=(RecordLock&& other) noexcept;
    ~RecordLock();

    // Takes the lock of `database`, trying for as long as `wait` (zero: once)
    // while another holds it the other way. False: errno says why,
    // EWOULDBLOCK when another held it all that time.
    bool take(const std::filesystem::path& database, Mode mode,
              std::chrono::milliseconds wait = std::chrono::milliseconds{0});
    bool held() const noexcept { return file_.valid(); }
    // The lock file was made by this lock.
    bool made() const noexcept { return made_; }
    // Lets it go; the lock file goes with it when this lock made it,
    // `removeMade` is set and the file under the name is still the one held.
    void release(bool removeMade = false);

  private:
    FileDescriptor file_;
    std::filesystem::path path_;
    bool made_ = false;
};
