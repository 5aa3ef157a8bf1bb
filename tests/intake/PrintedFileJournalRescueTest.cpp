// The record's users while its rescue (kastra-rescue-record) runs: a call
// that comes meanwhile waits for it and then uses the new record put under
// the name; one that waits too long is refused as a read that may pass. A
// record put under the name by a rescue that knows no lock file, while a
// call waited for SQLite's own lock, is opened anew, never written through
// the file it replaced.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "intake/FileDescriptor.h"
#include "intake/PrintedFileJournal.h"
#include "intake/RecordLock.h"
#include "support/ReceiptFolder.h"
#include "support/RecordFaults.h"

namespace {

using namespace receipt_test;
using Journal = PrintedFileJournal;

Journal::FileIdentity fileOf(int n) {
    Journal::FileIdentity file;
    file.device = 79;
    file.inode = static_cast<std::uint64_t>(n);
    file.size = 10 + n;
    file.modifiedNs = n;
    file.digest.fill(static_cast<unsigned char>(n));
    file.path = "/kastra-journal-rescue/bon" + std::to_string(n) + ".txt";
    return file;
}

// Entries of the file `n` in the database, read as it is.
std::int64_t entriesOf(const fs::path& database, int n) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::int64_t count = -1;
    if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT count(*) FROM printed WHERE device = 79 AND inode = ?", -1,
                           &statement, nullptr) == SQLITE_OK &&
        sqlite3_bind_int(statement, 1, n) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW) {
        count = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// Descriptors of this process open on `file`.
int openOn(const fs::path& file) {
    int count = 0;
    std::error_code error;
    for (fs::directory_iterator fd("/proc/self/fd", error), end; !error && fd != end;
         fd.increment(error)) {
        std::error_code unread;
        count += fs::read_symlink(fd->path(), unread) == file && !unread ? 1 : 0;
    }
    return count;
}

class JournalDuringRescueTest : public ::testing::Test {
  protected:
    // The record holds file 1; the new record a rescue puts in its place
    // holds file 2.
    void SetUp() override {
        Journal current(record);
        ASSERT_TRUE(current.markPrinted({fileOf(1), {1, 1, 1}, "", "SN1"})) << current.lastError();
        Journal rescued(temp.root() / "rescued" / "printed");
        ASSERT_TRUE(rescued.markPrinted({fileOf(2), {2, 2, 1}, "", "SN1"})) << rescued.lastError();
    }

    fs::path database() const { return record.string() + ".db"; }

    // A sale of file 3 on a journal of its own, in a thread.
    void startSale() {
        sale = std::thread([&] {
            Journal journal(record);
            checked = journal.check();
            marked = journal.markPrinted({fileOf(3), {3, 3, 1}, "", "SN1"});
            said = journal.lastError();
            done = true;
        });
    }
    // Until the sale has `file` open besides the test, or has ended.
    void awaitSaleAt(const fs::path& file, int ours) {
        while (!done && openOn(file) <= ours) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // As the rescue ends: the new record under the name, the old one's log
    // and its index gone; the old file kept aside to look into.
    void putRescuedRecordInPlace() {
        fs::create_hard_link(database(), temp.root() / "old.db");
        fs::rename(temp.root() / "rescued" / "printed.db", database());
        fs::remove(database().string() + "-wal");
        fs::remove(database().string() + "-shm");
    }
    // The sale went into the new record, whole, and not into the old file.
    void expectSaleInTheNewRecord() {
        sale.join();
        EXPECT_TRUE(checked) << said;
        EXPECT_TRUE(marked) << said;
        EXPECT_EQ(integrity(database()), "ok");
        Journal after(record);
        ASSERT_TRUE(after.check()) << after.lastError();
        EXPECT_TRUE(after.findPrinted(fileOf(2)).printed);
        EXPECT_TRUE(after.findPrinted(fileOf(3)).printed);
        EXPECT_EQ(entriesOf(temp.root() / "old.db", 3), 0);
    }

    TempFolder temp;
    fs::path record = temp.root() / "state" / "printed";
    std::thread sale;
    std::atomic<bool> done{false};
    bool checked = false;
    bool marked = false;
    std::string said;
};

TEST_F(JournalDuringRescueTest, ACallDuringTheRescueWaitsForItAndUsesTheNewRecord) {
    RecordLock rescue;
    ASSERT_TRUE(rescue.take(database(), RecordLock::Mode::Exclusive));
    startSale();
    awaitSaleAt(RecordLock::fileOf(database()), 1);
    putRescuedRecordInPlace();
    rescue.release();
    expectSaleInTheNewRecord();
}

// A rescue that knows no lock file holds SQLite's own lock of the record
// until the new record is in place: the call that waited for it opens the
// record anew, and its file's entry goes there.
TEST_F(JournalDuringRescueTest, ACallThatWaitedForARecordPutInItsPlaceOpensTheNewOne) {
    FileDescriptor old(::open(database().c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(old.valid());
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0x40000000 + 2;
    lock.l_len = 510;
    ASSERT_EQ(::fcntl(old.get(), F_OFD_SETLK, &lock), 0);
    startSale();
    awaitSaleAt(database(), 1);
    putRescuedRecordInPlace();
    old.reset();
    expectSaleInTheNewRecord();
}

// A rescue longer than a call waits: the call is refused as a read that
// may pass (its file left unanswered, to be tried again), nothing changed.
TEST_F(JournalDuringRescueTest, ACallRefusedAfterItsWaitSaysTheRecordIsBeingRescued) {
    RecordLock rescue;
    ASSERT_TRUE(rescue.take(database(), RecordLock::Mode::Exclusive));
    const std::string before = readFile(database());
    Journal journal(record);
    EXPECT_FALSE(journal.check());
    EXPECT_TRUE(journal.readMayPass());
    EXPECT_EQ(journal.lastError(), std::string(Journal::kUnreadable) + ": " + database().string() +
                                       ": este salvat acum de kastra-rescue-record; nu a fost "
                                       "modificat.");
    EXPECT_EQ(readFile(database()), before);
    rescue.release();
    EXPECT_TRUE(journal.check()) << journal.lastError();
    EXPECT_TRUE(journal.findPrinted(fileOf(1)).printed);
}

}  // namespace
