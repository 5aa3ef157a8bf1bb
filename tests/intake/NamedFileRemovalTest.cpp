// A printed file is removed only while its name still names it.

#include "intake/NamedFileRemoval.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <string>
#include <vector>

#include "support/ReceiptFolder.h"
#include "support/RecordFaults.h"

namespace {

using namespace receipt_test;
using Result = NamedFileRemoval::Result;

// Each removal is tried both as a plain removal and as a move into the "ok" folder. The file's
// device and inode are read before any replacement. A file renamed over the name later carries
// another inode, so the identity no longer matches and the result is Replaced rather than Removed.
TEST(NamedFileRemovalTest, RemovesOrMovesThePrintedFileAndNoOtherUnderItsName) {
    struct Row {
        const char* what;
        bool replaced;  // another file took the name after the print
        Result expected;
    };
    for (const bool moving : {false, true}) {
        for (const Row& row : {Row{"the printed file", false, Result::Removed},
                               Row{"another file under the name", true, Result::Replaced}}) {
            SCOPED_TRACE(std::string(moving ? "moved: " : "removed: ") + row.what);
            TempFolder folder;
            const fs::path in = folder.make("in");
            // The "ok" folder sits inside "in" and already holds an earlier copy under the same
            // name. This lets the test see whether a move overwrites the destination: it should
            // only when the printed file really goes.
            const fs::path done = folder.make("in/ok");
            writeFile(in / "bon.txt", kFiscalReceipt);
            writeFile(done / "bon.txt", "an earlier copy");
            struct stat printed {};
            // lstat records the printed file's own device and inode, the identity that remove and
            // move later compare against what the name holds.
            ASSERT_EQ(::lstat((in / "bon.txt").c_str(), &printed), 0);
            if (row.replaced) {
                writeFile(folder.root() / "new.txt", kNonFiscalReceipt);
                // A rename over the existing name swaps the directory entry in one step, so
                // "bon.txt" now names a different inode while the printed file is unlinked.
                fs::rename(folder.root() / "new.txt", in / "bon.txt");
            }
            int error = 0;
            // Both calls take the recorded device and inode rather than the path alone. The
            // expected result therefore depends on whether the name still holds that inode, not on
            // whether the name exists.
            EXPECT_EQ(moving ? NamedFileRemoval::move(in / "bon.txt", done / "bon.txt",
                                                      printed.st_dev, printed.st_ino, error)
                             : NamedFileRemoval::remove(in / "bon.txt", printed.st_dev,
                                                        printed.st_ino, error),
                      row.expected);
            if (row.replaced) {
                EXPECT_EQ(readFile(in / "bon.txt"), kNonFiscalReceipt);
            }
            // Only a move of the printed file itself replaces the earlier copy. A Replaced result,
            // and every plain removal, leaves the destination as it was.
            EXPECT_EQ(readFile(done / "bon.txt"),
                      moving && !row.replaced ? kFiscalReceipt : "an earlier copy");
            // Nothing is left under a private name.
            for (const auto& entry : fs::directory_iterator(in)) {
                // The private names used while a file is taken aside must never outlast the call,
                // whether it removed, moved or found the name replaced.
                EXPECT_FALSE(NamedFileRemoval::isPrivateName(entry.path().filename().string()));
            }
            // After Removed the name is empty; after Replaced the newcomer stays under it
            // untouched.
            EXPECT_EQ(fs::exists(in / "bon.txt"), row.replaced);
        }
    }
}

// A move that cannot be made (its folder is gone) leaves the file under its
// name, with the system's error.
TEST(NamedFileRemovalTest, AFailedMoveLeavesTheFileUnderItsName) {
    TempFolder folder;
    const fs::path in = folder.make("in");
    writeFile(in / "bon.txt", kFiscalReceipt);
    struct stat printed {};
    ASSERT_EQ(::lstat((in / "bon.txt").c_str(), &printed), 0);
    int error = 0;
    // The destination's parent folder does not exist, so the final rename fails and reports
    // ENOENT.
    EXPECT_EQ(NamedFileRemoval::move(in / "bon.txt", in / "missing" / "bon.txt", printed.st_dev,
                                     printed.st_ino, error),
              Result::Failed);
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(readFile(in / "bon.txt"), kFiscalReceipt);
    // A single entry in "in" means no private folder was left behind by the failed move.
    EXPECT_EQ(std::distance(fs::directory_iterator(in), fs::directory_iterator()), 1);
}

// What a process killed halfway left under private names is settled once it
// is gone: the printed file is finished and forgotten, any other file goes
// back under its name or beside it; a live owner's folder is left alone.
TEST(NamedFileRemovalTest, LeftoversOfAProcessThatIsGoneAreSettled) {
    using Outcome = NamedFileRemoval::Leftover::Outcome;
    TempFolder folder;
    const fs::path in = folder.make("in");
    PrintedFileJournal journal(folder.root() / "state" / "printed");
    ASSERT_TRUE(journal.check());
    // Bumping the start value keeps the process id of this test but marks the owner as a
    // different, since-ended process. Its private folder then counts as abandoned.
    NamedFileRemoval::Owner gone = NamedFileRemoval::self();
    gone.start += 1;  // the same id, another process since
    NamedFileRemoval::Owner otherBoot = NamedFileRemoval::self();
    // An owner recorded under another boot is gone too, whatever its id and start.
    otherBoot.boot = "0";
    // 251 letters plus ".txt" is 255 characters, a full-length name. Its restored name must drop
    // two letters to fit "_1": 249 + 2 + 4 = 255.
    const std::string longName = std::string(251, 'b') + ".txt";
    struct Row {
        std::string name;
        NamedFileRemoval::Owner owner;
        bool printed;
        bool nameTaken;
        Outcome expected;
        std::string endsAs;  // the name it is found under afterwards
    };
    // The rows cover each way a leftover ends. The printed file is finished and forgotten. An
    // unprinted file with a free name goes back under it. One whose name is taken goes beside it
    // with "_1", and the long name is shortened to fit.
    const Row rows[] = {
        {"printed.txt", gone, true, false, Outcome::Finished, ""},
        {"new.txt", otherBoot, false, false, Outcome::Restored, "new.txt"},
        {"taken.txt", gone, false, true, Outcome::Restored, "taken_1.txt"},
        {longName, gone, false, true, Outcome::Restored, std::string(249, 'b') + "_1.txt"},
    };
    std::vector<PrintedFileJournal::FileIdentity> printed;
    unsigned n = 0;
    for (const Row& row : rows) {
        // Each leftover gets its own private folder, numbered by n, and the file sits inside under
        // its original name.
        const fs::path aside = in / NamedFileRemoval::privateName(row.owner, n++);
        fs::create_directory(aside);
        writeFile(aside / row.name, row.name);
        if (row.nameTaken) {
            writeFile(in / row.name, "another");
        }
        if (row.printed) {
            std::string error;
            // The fingerprint is taken where the file lies aside, so the record knows it under the
            // identity settleLeftovers will find.
            const auto identity = PrintedFileJournal::fingerprint(aside / row.name, error);
            ASSERT_TRUE(identity);
            ASSERT_TRUE(journal.markPrinted({*identity, {1, 1, 1}, ""}));
            printed.push_back(*identity);
        }
    }
    // A removal under way in a process that runs.
    const fs::path live = in / NamedFileRemoval::privateName(NamedFileRemoval::self(), n);
    fs::create_directory(live);
    writeFile(live / "busy.txt", kFiscalReceipt);

    std::vector<std::string> finished;
    // The callback is the only way a printed leftover is finished. Here it records the name and
    // removes the path it is handed.
    const auto settled =
        NamedFileRemoval::settleLeftovers(in, journal,
                                          [&](const fs::path& aside, const std::string& name,
                                              const PrintedFileJournal::PrintedFile&) {
                                              finished.push_back(name);
                                              return fs::remove(aside);
                                          });
    // One result per abandoned leftover; the live folder yields none.
    ASSERT_EQ(settled.size(), std::size(rows));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.substr(0, 20));
        // Results are matched by original name, so the test does not depend on the order of the
        // folder listing.
        const auto found = std::find_if(settled.begin(), settled.end(), [&](const auto& leftover) {
            return leftover.original == row.name;
        });
        ASSERT_NE(found, settled.end());
        EXPECT_EQ(found->outcome, row.expected);
        if (row.expected == Outcome::Restored) {
            EXPECT_EQ(found->name, row.endsAs);
            EXPECT_EQ(readFile(in / row.endsAs), row.name);
        }
        if (row.nameTaken) {
            EXPECT_EQ(readFile(in / row.name), "another");
        }
    }
    EXPECT_EQ(finished, std::vector<std::string>{"printed.txt"});
    // Once finished, the record no longer reports the file as printed.
    EXPECT_FALSE(journal.findPrinted(printed[0]).printed) << "forgotten once finished";
    EXPECT_EQ(readFile(live / "busy.txt"), kFiscalReceipt) << "its owner still runs";
    std::size_t privateLeft = 0;
    for (const auto& entry : fs::directory_iterator(in)) {
        privateLeft += NamedFileRemoval::isPrivateName(entry.path().filename().string());
    }
    // Exactly one private entry remains, which shows every abandoned folder was emptied and
    // removed.
    EXPECT_EQ(privateLeft, 1u) << "only the live one";
}

// While a printed file is on its way out under a private name, the record
// still finds it there, so a write of the record in between keeps it.
TEST(NamedFileRemovalTest, AFileTakenAsideIsStillOnRecord) {
    TempFolder folder;
    const fs::path in = folder.make("in");
    writeFile(in / "bon.txt", kFiscalReceipt);
    PrintedFileJournal journal(folder.root() / "state" / "printed");
    ASSERT_TRUE(journal.check());
    std::string error;
    const auto identity = PrintedFileJournal::fingerprint(in / "bon.txt", error);
    ASSERT_TRUE(identity);
    ASSERT_TRUE(journal.markPrinted({*identity, {1, 1, 1}, ""}));
    NamedFileRemoval::Owner gone = NamedFileRemoval::self();
    gone.boot = "0";
    const fs::path aside = in / NamedFileRemoval::privateName(gone, 0);
    fs::create_directory(aside);
    // The rename moves the printed file into a private folder without changing its inode, as a
    // removal under way would.
    fs::rename(in / "bon.txt", aside / "bon.txt");
    // check rewrites the record while the file is no longer under its original path. The next line
    // shows the entry is kept rather than dropped as missing.
    ASSERT_TRUE(journal.check());  // writes the record
    EXPECT_TRUE(journal.findPrinted(*identity).printed);
}

// A leftover the record cannot tell about may have printed, or not: it is
// neither put back (to print again) nor removed (lost unprinted). It stays
// under its private name, and the caller hears the record's error, until the
// record can be read.
TEST(NamedFileRemovalTest, ALeftoverTheRecordCannotTellAboutStaysWhereItIs) {
    using Outcome = NamedFileRemoval::Leftover::Outcome;
    TempFolder folder;
    const fs::path in = folder.make("in");
    const fs::path record = folder.root() / "state" / "printed";
    // The record's database lives beside the record path with a ".db" suffix.
    const fs::path database = record.string() + ".db";
    NamedFileRemoval::Owner gone = NamedFileRemoval::self();
    gone.boot = "0";
    const fs::path aside = in / NamedFileRemoval::privateName(gone, 0);
    fs::create_directory(aside);
    writeFile(aside / "printed.txt", kFiscalReceipt);
    writeFile(aside / "new.txt", kNonFiscalReceipt);
    {
        PrintedFileJournal journal(record);
        std::string error;
        const auto identity = PrintedFileJournal::fingerprint(aside / "printed.txt", error);
        ASSERT_TRUE(identity);
        ASSERT_TRUE(journal.markPrinted({*identity, {1, 1, 1}, ""}));
    }
    // The intact bytes are kept so the record can be mended later in the test.
    const std::string intact = readFile(database);
    // Damaging this page makes lookups by identity fail, so the record can no longer tell whether
    // a leftover printed.
    damagePage(database, "printed_by_identity");
    std::vector<std::string> finished;
    const auto finish = [&](const fs::path& file, const std::string& name,
                            const PrintedFileJournal::PrintedFile&) {
        finished.push_back(name);
        return fs::remove(file);
    };
    {
        PrintedFileJournal journal(record);
        const auto settled = NamedFileRemoval::settleLeftovers(in, journal, finish);
        ASSERT_EQ(settled.size(), 2u);
        for (const auto& leftover : settled) {
            SCOPED_TRACE(leftover.original);
            EXPECT_EQ(leftover.outcome, Outcome::Failed);
            // A Failed leftover keeps its private location as its name, the private folder
            // followed by the original file name.
            EXPECT_EQ(leftover.name, (aside.filename() / leftover.original).string());
            // The record's error names the database file, so a caller can tell which record
            // failed.
            EXPECT_NE(leftover.recordError.find(database.string()), std::string::npos)
                << leftover.recordError;
        }
    }
    // With the record unreadable, the finish callback is never called, so nothing is removed as
    // printed.
    EXPECT_TRUE(finished.empty());
    EXPECT_EQ(readFile(aside / "printed.txt"), kFiscalReceipt);
    EXPECT_EQ(readFile(aside / "new.txt"), kNonFiscalReceipt);
    // Neither file is put back under its name, so an unprinted file is not printed twice on the
    // strength of an unreadable record.
    EXPECT_FALSE(fs::exists(in / "printed.txt"));
    EXPECT_FALSE(fs::exists(in / "new.txt"));

    // The record mended: each is settled as usual.
    mendRecord(database, intact);
    PrintedFileJournal journal(record);
    // The same private folder is settled again now that the record reads, and again gives two
    // results.
    EXPECT_EQ(NamedFileRemoval::settleLeftovers(in, journal, finish).size(), 2u);
    EXPECT_EQ(finished, std::vector<std::string>{"printed.txt"});
    EXPECT_EQ(readFile(in / "new.txt"), kNonFiscalReceipt);
    // Once both files are settled, the private folder itself is gone.
    EXPECT_FALSE(fs::exists(aside));
}

TEST(NamedFileRemovalTest, AMissingFileFailsWithTheSystemsError) {
    TempFolder folder;
    int error = 0;
    // There is no file under the name, so the call fails with ENOENT.
    EXPECT_EQ(NamedFileRemoval::remove(folder.root() / "lipsa.txt", 1, 1, error), Result::Failed);
    EXPECT_EQ(error, ENOENT);
}

// A folder that keeps every name it is given (append-only): the printed file
// cannot leave, and neither can the private folder its removal made. Each
// try again uses that one folder, rather than leaving one more each time.
TEST(NamedFileRemovalTest, RetriesInAFolderThatKeepsItsNamesLeaveOnePrivateFolder) {
    TempFolder temp;
    const fs::path in = temp.make("in");
    writeFile(in / "bon.txt", kFiscalReceipt);
    struct stat st {};
    ASSERT_EQ(::lstat((in / "bon.txt").c_str(), &st), 0);
    // The lambda toggles the append-only flag on the folder through the FS_IOC_GETFLAGS and
    // FS_IOC_SETFLAGS ioctls. The comma expression first sets or clears FS_APPEND_FL in flags,
    // then passes its address. It returns false where the file system or the process's privileges
    // do not allow the flag.
    const auto appendOnly = [&](bool on) {
        const int fd = ::open(in.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        const bool done =
            fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
            ::ioctl(fd, FS_IOC_SETFLAGS,
                    (flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL, &flags)) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return done;
    };
    // Without append-only support the situation cannot be made, so the test is skipped rather than
    // failed.
    if (!appendOnly(true)) {
        GTEST_SKIP() << "no append-only folders here";
    }
    const auto privateFolders = [&] {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(in)) {
            count += NamedFileRemoval::isPrivateName(entry.path().filename().string());
        }
        return count;
    };
    int error = 0;
    // In an append-only folder nothing can be unlinked or renamed away, so every attempt fails.
    // Each must reuse the private folder made by the first.
    for (int attempt = 0; attempt < 3; ++attempt) {
        EXPECT_EQ(NamedFileRemoval::remove(in / "bon.txt", static_cast<std::uint64_t>(st.st_dev),
                                           static_cast<std::uint64_t>(st.st_ino), error),
                  Result::Failed);
    }
    // Three failed tries leave exactly one private folder, not three.
    EXPECT_EQ(privateFolders(), 1u);
    EXPECT_TRUE(fs::exists(in / "bon.txt"));
    // Clearing the flag lets the next removal succeed.
    ASSERT_TRUE(appendOnly(false));
    EXPECT_EQ(NamedFileRemoval::remove(in / "bon.txt", static_cast<std::uint64_t>(st.st_dev),
                                       static_cast<std::uint64_t>(st.st_ino), error),
              Result::Removed);
    // The successful removal also takes away the private folder left by the earlier tries.
    EXPECT_EQ(privateFolders(), 0u);
    EXPECT_FALSE(fs::exists(in / "bon.txt"));
}

}  // namespace
