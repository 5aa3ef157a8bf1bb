/*
 * Exercises PrintedFileJournal, an on-disk record of which receipt files were printed and which
 * one is in flight. Each test writes real files in a temporary folder and takes their identity
 * with fingerprint. It then checks the record through fresh Journal objects over the same path, so
 * every assertion must be borne out by the file itself. The cases cover identity by file rather
 * than by bytes, a flight kept across a restart and ended by markPrinted, damaged records set
 * aside, the size bound, and refusals of links, folders and unwritable paths.
 */
#include <gtest/gtest.h>

#include "receipts/PrintedFileJournal.h"
#include "support/ReceiptFolder.h"

namespace {

using namespace receipt_test;
using Journal = PrintedFileJournal;

class PrintedFileJournalTest : public ::testing::Test {
  protected:
    // Fails the current test when the file cannot be fingerprinted, then returns a default
    // identity so the test can continue.
    Journal::FileIdentity identityOf(const fs::path& path) {
        std::string error;
        const auto file = Journal::fingerprint(path, error);
        EXPECT_TRUE(file) << error;
        return file.value_or(Journal::FileIdentity{});
    }

    TempFolder temp;
    fs::path in = temp.make("in");
    // The record's folder does not exist yet, so the first write has to create it.
    fs::path record = temp.root() / "state" / "printed";
};

TEST_F(PrintedFileJournalTest, PrintedFileIsKnownAcrossObjectsButANewFileWithTheSameBytesIsNot) {
    writeFile(in / "a.txt", kFiscalReceipt);
    const Journal::FileIdentity first = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).markPrinted({first, {12, 40, 3}, "confirmarea s-a pierdut"}));

    Journal reopened(record);
    const auto found = reopened.findPrinted(first);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->after, (Journal::ReceiptCounters{12, 40, 3}));
    EXPECT_EQ(found->note, "confirmarea s-a pierdut");

    // The same sale written again under the same name is a second sale.
    fs::remove(in / "a.txt");
    writeFile(in / "other.txt", "x");  // keeps the first inode from being reused at once
    writeFile(in / "a.txt", kFiscalReceipt);
    // The new file has the same name and bytes as the printed one, so the identity must tell them
    // apart by something other than content. A lookup that finds nothing is not an error, and
    // lastError stays empty.
    EXPECT_FALSE(reopened.findPrinted(identityOf(in / "a.txt")));
    EXPECT_TRUE(reopened.lastError().empty()) << reopened.lastError();
}

TEST_F(PrintedFileJournalTest, FlightSurvivesARestartAndEndsWithItsPrintedMark) {
    writeFile(in / "a.txt", kFiscalReceipt);
    const Journal::FileIdentity file = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).beginFlight({file, {7, 20, 2}}));

    Journal restarted(record);
    const auto flight = restarted.flight();
    ASSERT_TRUE(flight);
    EXPECT_TRUE(flight->file.sameFile(file));
    EXPECT_EQ(flight->file.path, (in / "a.txt").string());
    EXPECT_EQ(flight->before, (Journal::ReceiptCounters{7, 20, 2}));

    ASSERT_TRUE(restarted.markPrinted({file, {8, 21, 2}, ""}));
    // markPrinted for the file in flight also clears the flight.
    EXPECT_FALSE(restarted.flight());
    EXPECT_TRUE(restarted.findPrinted(file));
    ASSERT_TRUE(restarted.forget(file));
    EXPECT_FALSE(restarted.findPrinted(file));
}

TEST_F(PrintedFileJournalTest, DamagedRecordIsSetAsideWithAClearErrorAndStartsAfresh) {
    writeFile(in / "a.txt", kFiscalReceipt);
    const Journal::FileIdentity file = identityOf(in / "a.txt");
    Journal journal(record);
    ASSERT_TRUE(journal.markPrinted({file, {1, 1, 0}, ""}));
    const std::string whole = readFile(record);
    // The damaged forms are: cut short, garbage, valid text with a trailing extra line, and empty.
    // On the next read each one must be renamed to record.corrupt, and the following write starts
    // a fresh record.
    for (const std::string& damaged :
         {whole.substr(0, whole.size() - 4), std::string("\x01\x02garbage"), whole + "P 1 2 3\n",
          std::string()}) {
        writeFile(record, damaged);
        EXPECT_FALSE(journal.findPrinted(file));
        EXPECT_NE(journal.lastError().find("deteriorat"), std::string::npos) << damaged;
        EXPECT_TRUE(fs::exists(fs::path(record.string() + ".corrupt")));
        EXPECT_FALSE(fs::exists(record));
        ASSERT_TRUE(journal.markPrinted({file, {1, 1, 0}, ""}));
        EXPECT_TRUE(journal.findPrinted(file));
    }
}

TEST_F(PrintedFileJournalTest, RecordStaysBoundedAndDropsFilesGoneFromTheirPath) {
    Journal journal(record);
    writeFile(in / "kept.txt", "k");
    const Journal::FileIdentity kept = identityOf(in / "kept.txt");
    writeFile(in / "gone.txt", "g");
    const Journal::FileIdentity gone = identityOf(in / "gone.txt");
    // gone is marked while its file exists and then removed, so the next write drops it from the
    // record.
    ASSERT_TRUE(journal.markPrinted({gone, {}, ""}));
    fs::remove(in / "gone.txt");
    ASSERT_TRUE(journal.markPrinted({kept, {}, ""}));
    EXPECT_FALSE(journal.findPrinted(gone));
    EXPECT_TRUE(journal.findPrinted(kept));

    // Identities of files that still exist: only the newest ones are kept.
    Journal::Contents many;
    // kMaxPrinted + 5 entries share kept's inode and differ in size, so each one is a separate
    // identity.
    for (std::size_t i = 0; i < Journal::kMaxPrinted + 5; ++i) {
        Journal::PrintedFile printed{kept, {static_cast<std::int64_t>(i), 0, 0}, ""};
        printed.file.inode = kept.inode;
        printed.file.size = static_cast<std::int64_t>(i);
        many.printed.push_back(printed);
    }
    writeFile(record, Journal::serialize(many));
    ASSERT_TRUE(journal.markPrinted({kept, {}, ""}));
    const auto stored = Journal::parse(readFile(record));
    ASSERT_TRUE(stored);
    // After the write the record holds only kMaxPrinted entries, with the newest one last.
    EXPECT_EQ(stored->printed.size(), Journal::kMaxPrinted);
    EXPECT_EQ(stored->printed.back().file.size, kept.size);
}

TEST_F(PrintedFileJournalTest, FingerprintNeverFollowsALinkAndUnwritableRecordFailsClearly) {
    writeFile(in / "a.txt", kFiscalReceipt);
    fs::create_symlink(in / "a.txt", in / "link.txt");
    std::string error;
    EXPECT_FALSE(Journal::fingerprint(in / "link.txt", error));
    EXPECT_FALSE(error.empty());
    // A folder is refused as well as a link.
    EXPECT_FALSE(Journal::fingerprint(in, error));

    // A plain file where the record's folder should be: refused even to root.
    writeFile(temp.root() / "plain", "");
    Journal journal(temp.root() / "plain" / "printed");
    // When the record's folder is a plain file, a flight cannot be written. It is refused with an
    // error naming the record, and nothing is left in flight.
    EXPECT_FALSE(journal.beginFlight({identityOf(in / "a.txt"), {}}));
    EXPECT_NE(journal.lastError().find("Registrul bonurilor tiparite"), std::string::npos);
    EXPECT_FALSE(journal.flight());
}

}  // namespace
