#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "intake/SqliteConnection.h"
#include "support/ReceiptFiles.h"
#include "support/ReceiptFolder.h"
#include "support/RecordFaults.h"
#include "support/RefusedSystemReads.h"

namespace {

using namespace receipt_test;

// A leaf of entries the disk refuses every time, inside one transaction:
// the refusal told after an earlier one was cleared (SQLite reads it again,
// or answers from its own state as damage with no read at all), and the
// commit that SQLite then refuses, are each a read the disk refused, never
// damage.
TEST(SqliteConnectionTest, AReadRefusedAgainInOneTransactionIsNoDamage) {
    TempFolder temp;
    const std::filesystem::path record = temp.root() / "printed";
    const std::filesystem::path database = record.string() + ".db";
    ASSERT_NO_FATAL_FAILURE(fillRecord(record, 150));
    const LeafOf leaf = leafOf(database, "printed", 1);
    SqliteConnection db;
    ASSERT_TRUE(db.open(database));
    const RefusedSystemReads refused(database, leaf.page.offset, leaf.page.pageSize);
    ASSERT_TRUE(db.execute("BEGIN IMMEDIATE"));
    const auto refusal = [&](bool done) {
        const bool told = !done && db.readFailed() && !db.damaged() && db.systemError() == EIO &&
                          db.error() == "Input/output error";
        db.clearError();
        return told;
    };
    EXPECT_TRUE(refusal(db.execute("SELECT count(note) FROM printed"))) << db.error();
    EXPECT_TRUE(refusal(db.execute("SELECT count(note) FROM printed"))) << db.error();
    EXPECT_TRUE(refusal(db.execute("UPDATE meta SET value = value WHERE key = 'checks'")))
        << db.error();
    EXPECT_TRUE(refusal(db.execute("COMMIT"))) << db.error();
    EXPECT_GE(RefusedSystemReads::refused(), 2);
}

}  // namespace
