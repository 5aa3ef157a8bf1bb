#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "intake/SqliteConnection.h"
#include "support/ReceiptFiles.h"
#include "support/ReceiptFolder.h"
#include "support/RecordFaults.h"
#include "support/RecordingDiskCalls.h"
#include "support/RefusedSystemReads.h"
#include "support/Unchangeable.h"

namespace {

using namespace receipt_test;
using Journal = PrintedFileJournal;

class PrintedFileJournalTest : public ::testing::Test {
  protected:
    Journal::FileIdentity identityOf(const fs::path& path) {
        std::string error;
        const auto file = Journal::fingerprint(path, error);
        EXPECT_TRUE(file) << error;
        return file.value_or(Journal::FileIdentity{});
    }

    TempFolder temp;
    fs::path in = temp.make("in");
    fs::path record = temp.root() / "state" / "printed";
};

TEST_F(PrintedFileJournalTest, PrintedFileIsKnownAcrossObjectsButANewFileWithTheSameBytesIsNot) {
    writeFile(in / "a.txt", kFiscalReceipt);
    const Journal::FileIdentity first = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).markPrinted({first, {12, 40, 3}, "confirmarea s-a pierdut"}));

    Journal reopened(record);
    const auto found = reopened.findPrinted(first).printed;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->after, (Journal::ReceiptCounters{12, 40, 3}));
    EXPECT_EQ(found->note, "confirmarea s-a pierdut");

    // The same sale written again under the same name is a second sale.
    fs::remove(in / "a.txt");
    writeFile(in / "other.txt", "x");  // keeps the first inode from being reused at once
    writeFile(in / "a.txt", kFiscalReceipt);
    EXPECT_FALSE(reopened.findPrinted(identityOf(in / "a.txt")).printed);
    EXPECT_TRUE(reopened.lastError().empty()) << reopened.lastError();
}

TEST_F(PrintedFileJournalTest, FlightSurvivesARestartAndEndsWithItsPrintedMark) {
    writeFile(in / "a.txt", kFiscalReceipt);
    const Journal::FileIdentity file = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).beginFlight({file, {7, 20, 2}, "SN1"}));

    Journal restarted(record);
    const auto flight = restarted.flight("SN1").value;
    ASSERT_TRUE(flight);
    EXPECT_TRUE(flight->file.sameFile(file));
    EXPECT_EQ(flight->file.path, (in / "a.txt").string());
    EXPECT_EQ(flight->before, (Journal::ReceiptCounters{7, 20, 2}));

    ASSERT_TRUE(restarted.markPrinted({file, {8, 21, 2}, "", "SN1"}));
    EXPECT_FALSE(restarted.flight("SN1").value);
    EXPECT_TRUE(restarted.findPrinted(file).printed);
    ASSERT_TRUE(restarted.forget(file));
    EXPECT_FALSE(restarted.findPrinted(file).printed);
}

// The record looks for gone files a few entries at each markPrinted, round
// the record; a clock of the test's own ages the entries.
class PrintedFileJournalSweepTest : public PrintedFileJournalTest {
  protected:
    Journal journal{record, [this] { return clock; }};
    std::int64_t clock = 1'800'000'000;
    int printedSoFar = 0;

    Journal::FileIdentity printedFile(const fs::path& path) {
        writeFile(path, path.filename().string());
        const Journal::FileIdentity file = identityOf(path);
        EXPECT_TRUE(journal.markPrinted({file, {}, ""})) << journal.lastError();
        return file;
    }
    // Enough writes for the look to go round a record of `entries`.
    void goRound(int entries) {
        for (int i = 0; i < entries / Journal::kSweepEntries + 2; ++i) {
            const fs::path filler = temp.make("fillers") / std::to_string(printedSoFar++);
            printedFile(filler);
        }
    }
};

// An entry leaves only when its file is verifiably gone: its folder is there
// and no name in it holds the file unchanged. No count drops a file that is
// still there, under its name or another.
TEST_F(PrintedFileJournalSweepTest, PrintedFilesStayOnRecordUntilVerifiablyGone) {
    const Journal::FileIdentity removed = printedFile(in / "removed.txt");
    const Journal::FileIdentity replaced = printedFile(in / "replaced.txt");
    const Journal::FileIdentity aside = printedFile(in / "aside.txt");
    const Journal::FileIdentity renamed = printedFile(in / "renamed.txt");
    std::vector<Journal::FileIdentity> stuck;
    for (int i = 0; i < 40; ++i) {
        stuck.push_back(printedFile(in / ("stuck" + std::to_string(i) + ".txt")));
    }
    fs::remove(in / "removed.txt");
    fs::rename(in / "replaced.txt", temp.root() / "elsewhere.txt");
    writeFile(in / "replaced.txt", "a new receipt under the old name");
    // Taken aside by a removal under way, not yet removed.
    fs::create_directory(in / ".kastra-removing-aside");
    fs::rename(in / "aside.txt", in / ".kastra-removing-aside" / "aside.txt");
    // Renamed by an operator, in its folder.
    fs::rename(in / "renamed.txt", in / "renamed-again.txt");

    // Gone a moment ago: the process that removed it forgets it itself.
    goRound(50);
    EXPECT_TRUE(journal.findPrinted(removed).printed);

    clock += Journal::kGoneAfter.count();
    goRound(60);
    EXPECT_FALSE(journal.findPrinted(removed).printed);
    EXPECT_FALSE(journal.findPrinted(replaced).printed);
    EXPECT_TRUE(journal.findPrinted(aside).printed);
    const auto stillThere = Journal(record).findPrinted(renamed).printed;
    ASSERT_TRUE(stillThere);
    EXPECT_EQ(stillThere->file.path, (in / "renamed-again.txt").string());
    for (const Journal::FileIdentity& file : stuck) {
        EXPECT_TRUE(journal.findPrinted(file).printed) << file.path;
    }
}

// Each read of a printed file's write failing in turn, with files gone due
// for the look: the file is recorded all the same, or not at all and told
// as a read that failed; the look does nothing then, and no entry leaves for
// a read that failed. With no read failing, the gone files leave.
TEST_F(PrintedFileJournalSweepTest, AReadThatFailsDropsNoEntry) {
    FailingDisk disk;
    const int runs = failEachReadInTurn(disk, [&](int failing) {
        TempFolder place;
        const fs::path folder = place.make("in");
        const fs::path name = place.root() / "state" / "printed";
        std::vector<Journal::FileIdentity> gone, kept;
        {
            Journal setup(name, [this] { return clock; });
            for (int i = 0; i < 5; ++i) {
                const fs::path file = folder / (std::to_string(i) + ".txt");
                writeFile(file, file.string());
                (i < 3 ? gone : kept).push_back(identityOf(file));
                ASSERT_TRUE(setup.markPrinted({identityOf(file), {i, i, 0}, "", "SN1"}));
                if (i < 3) {
                    fs::remove(file);
                }
            }
        }
        clock += Journal::kGoneAfter.count();
        writeFile(folder / "new.txt", "new");
        const Journal::FileIdentity fresh = identityOf(folder / "new.txt");
        kept.push_back(fresh);

        disk.countReads({name.string() + ".db"}, failing);
        Journal writer(name, [this] { return clock; });
        const bool recorded = writer.markPrinted({fresh, {9, 9, 0}, "", "SN1"});
        const bool failed = disk.failed();
        disk.stopCounting();
        EXPECT_TRUE(recorded || failed);
        if (!recorded) {
            EXPECT_EQ(writer.lastError().rfind(Journal::kUnreadable, 0), 0u) << writer.lastError();
        }
        Journal after(name);
        for (const Journal::FileIdentity& file : kept) {
            const Journal::Lookup lookup = after.findPrinted(file);
            ASSERT_TRUE(lookup.read) << after.lastError();
            EXPECT_EQ(static_cast<bool>(lookup.printed), recorded || &file != &kept.back())
                << file.path;
        }
        for (const Journal::FileIdentity& file : gone) {
            EXPECT_EQ(static_cast<bool>(after.findPrinted(file).printed), failed) << file.path;
        }
    });
    EXPECT_GT(runs, 1) << "no read of the record came";
}

// A printed file renamed or moved is the same file: found under its new
// name, and followed there, so that the look for gone files does not take
// the old name's absence for its removal.
TEST_F(PrintedFileJournalSweepTest, ARenamedPrintedFileIsFoundAndFollowed) {
    const Journal::FileIdentity printed = printedFile(in / "a.txt");
    fs::rename(in / "a.txt", in / "a-retry.txt");
    const Journal::FileIdentity seen = identityOf(in / "a-retry.txt");
    const auto found = journal.findPrinted(seen).printed;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file.path, (in / "a-retry.txt").string());

    clock += Journal::kGoneAfter.count();
    goRound(10);
    const auto later = Journal(record).findPrinted(printed).printed;
    ASSERT_TRUE(later);
    EXPECT_EQ(later->file.path, (in / "a-retry.txt").string());
    // Rewritten under its new name, it is another file.
    writeFile(in / "a-retry.txt", "changed");
    EXPECT_FALSE(journal.findPrinted(identityOf(in / "a-retry.txt")).printed);
}

// A folder away for a moment keeps its entries; one away for longer than
// the expiry (a temporary folder removed, a share that never came back)
// leaves, however many entries it held.
TEST_F(PrintedFileJournalSweepTest, AFolderAwayLongerThanTheExpiryLeavesTheRecord) {
    const fs::path temporary = temp.make("tmp-receipts");
    std::vector<Journal::FileIdentity> inTemporary;
    for (int i = 0; i < 20; ++i) {
        inTemporary.push_back(printedFile(temporary / ("bon" + std::to_string(i) + ".txt")));
    }
    const Journal::FileIdentity kept = printedFile(in / "kept.txt");
    const fs::path moved = temp.root() / "moved-away";
    fs::rename(temporary, moved);
    clock += Journal::kGoneAfter.count();
    goRound(30);
    // Back within the expiry: all there, and its absence forgotten.
    fs::rename(moved, temporary);
    clock += Journal::kFolderAwayExpiry.count();
    goRound(30);
    for (const Journal::FileIdentity& file : inTemporary) {
        EXPECT_TRUE(journal.findPrinted(file).printed) << file.path;
    }

    fs::remove_all(temporary);
    goRound(30);
    clock += Journal::kFolderAwayExpiry.count() - 60;
    goRound(30);
    EXPECT_TRUE(journal.findPrinted(inTemporary.front()).printed);
    clock += 120;
    goRound(60);
    for (const Journal::FileIdentity& file : inTemporary) {
        EXPECT_FALSE(journal.findPrinted(file).printed) << file.path;
    }
    EXPECT_TRUE(journal.findPrinted(kept).printed);
}

// The earlier record kept a file given with a relative name as given. The
// process carrying it over runs elsewhere: its working directory is not the
// file's folder, and an entry put there would be dropped once that folder
// showed no such file. The entry keeps guarding its file, is followed once
// the file is seen, and leaves only as a folder away does.
TEST_F(PrintedFileJournalSweepTest, AnEntryCarriedOverUnderARelativeNameGetsNoGuessedFolder) {
    writeFile(in / "f2.txt", "f2");
    writeFile(in / "f3.txt", "f3");
    Journal::FileIdentity f2 = identityOf(in / "f2.txt");
    Journal::FileIdentity f3 = identityOf(in / "f3.txt");
    f2.path = "f2.txt";
    f3.path = "f3.txt";
    Journal::Contents old;
    old.printed.push_back({f2, {2, 2, 0}, "", "SN1", true});
    old.printed.push_back({f3, {3, 3, 0}, "", "SN1", true});
    old.flights.push_back({f3, {2, 2, 0}, "SN1"});
    fs::create_directories(record.parent_path());
    writeFile(record, Journal::serialize(old));

    const fs::path elsewhere = temp.make("elsewhere");
    const fs::path before = fs::current_path();
    fs::current_path(elsewhere);
    const bool checked = journal.check();
    fs::current_path(before);
    ASSERT_TRUE(checked) << journal.lastError();
    EXPECT_EQ(journal.flight("SN1").value->file.path, "f3.txt");

    clock += Journal::kGoneAfter.count();
    goRound(30);
    f2.path = (in / "f2.txt").string();
    const auto found = journal.findPrinted(f2).printed;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->after.lastReceipt, 2);
    // Seen in its folder: from now on an entry like any other.
    EXPECT_EQ(found->file.path, f2.path);
    fs::remove(in / "f2.txt");
    clock += Journal::kGoneAfter.count();
    goRound(30);
    EXPECT_FALSE(journal.findPrinted(f2).printed);

    // Never seen again: kept as long as a folder away is.
    f3.path = "f3.txt";
    EXPECT_TRUE(journal.findPrinted(f3).printed);
    clock += Journal::kFolderAwayExpiry.count();
    goRound(30);
    EXPECT_FALSE(journal.findPrinted(f3).printed);
}

// Paths are kept absolute, whatever the working directory of the caller.
TEST_F(PrintedFileJournalTest, RelativePathsAreKeptAbsolute) {
    writeFile(in / "a.txt", "a");
    const fs::path before = fs::current_path();
    fs::current_path(in);
    Journal::FileIdentity file = identityOf("a.txt");
    const bool marked = Journal(record).markPrinted({file, {}, ""});
    const bool flying = Journal(record).beginFlight({file, {}, "SN1"});
    fs::current_path(before);
    ASSERT_TRUE(marked && flying);
    file.path = (in / "a.txt").string();
    const auto found = Journal(record).findPrinted(file).printed;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->file.path, file.path);
    EXPECT_EQ(Journal(record).flight("SN1").value->file.path, file.path);
}

TEST_F(PrintedFileJournalTest, FingerprintNeverFollowsALinkAndUnwritableRecordFailsClearly) {
    writeFile(in / "a.txt", kFiscalReceipt);
    fs::create_symlink(in / "a.txt", in / "link.txt");
    std::string error;
    EXPECT_FALSE(Journal::fingerprint(in / "link.txt", error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(Journal::fingerprint(in, error));

    // A plain file where the record's folder should be: refused even to root.
    writeFile(temp.root() / "plain", "");
    Journal journal(temp.root() / "plain" / "printed");
    EXPECT_FALSE(journal.beginFlight({identityOf(in / "a.txt"), {}}));
    EXPECT_NE(journal.lastError().find("Registrul bonurilor tiparite"), std::string::npos);
    EXPECT_FALSE(journal.flight("").value);
}

TEST_F(PrintedFileJournalTest, FlightsBelongToTheirPrinter) {
    writeFile(in / "a.txt", "a");
    writeFile(in / "b.txt", "b");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    const Journal::FileIdentity b = identityOf(in / "b.txt");
    Journal tillA(record);
    Journal tillB(record);
    ASSERT_TRUE(tillA.beginFlight({a, {5, 5, 1}, "SN-A"}));
    ASSERT_TRUE(tillB.beginFlight({b, {9, 9, 2}, "SN-B"}));
    EXPECT_FALSE(tillB.flight("SN-C").value);

    // Till B settles its own flight only.
    ASSERT_TRUE(tillB.markPrinted({b, {10, 10, 2}, "", "SN-B"}));
    EXPECT_FALSE(tillB.flight("SN-B").value);
    // Ending B's flight again (nothing left of it) leaves A's alone.
    ASSERT_TRUE(tillB.endFlight("SN-B")) << tillB.lastError();
    const auto left = tillA.flight("SN-A").value;
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->file.sameFile(a));
    EXPECT_EQ(left->before, (Journal::ReceiptCounters{5, 5, 1}));

    // A record of the version that named no printer: its flight is whoever's asks.
    Journal::Contents old;
    old.flights.push_back({a, {5, 5, 1}, ""});
    std::string text = Journal::serialize(old);
    text.replace(0, text.find('\n'), "kastra-printed-files 1");
    text.replace(text.find(" - "), 2, "");  // the empty printer field
    const fs::path earlier = temp.root() / "earlier" / "printed";
    fs::create_directories(earlier.parent_path());
    writeFile(earlier, text);
    const auto legacy = Journal(earlier).flight("SN-B").value;
    ASSERT_TRUE(legacy) << text;
    EXPECT_TRUE(legacy->file.sameFile(a));
}

TEST_F(PrintedFileJournalTest, NumbersLearntLaterAreFilledIn) {
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    Journal journal(record);
    Journal::PrintedFile printed{a, {}, "", "SN1", false};
    ASSERT_TRUE(journal.markPrinted(printed));
    ASSERT_EQ(journal.countersUnknown("SN1").value.size(), 1u);
    EXPECT_TRUE(journal.countersUnknown("SN2").value.empty());
    ASSERT_TRUE(journal.setCounters(a, {14, 30, 4}));
    EXPECT_TRUE(journal.countersUnknown("SN1").value.empty());
    const auto found = Journal(record).findPrinted(a).printed;
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->countersKnown);
    EXPECT_EQ(found->after, (Journal::ReceiptCounters{14, 30, 4}));
}

// Each way a record cannot be kept: check() fails and names the place.
TEST_F(PrintedFileJournalTest, RecordThatCannotBeKeptFailsTheCheckWithItsPath) {
    struct Row {
        const char* what;
        std::function<fs::path(const fs::path& root)> prepare;  // gives the record's path
        const char* says;
    };
    const std::vector<Row> rows = {
        {"folder cannot be created",
         [](const fs::path& root) {
             writeFile(root / "plain", "");
             return root / "plain" / "kastra" / "printed";
         },
         "plain"},
        {"record is a folder",
         [](const fs::path& root) {
             fs::create_directories(root / "s" / "printed.db");
             return root / "s" / "printed";
         },
         "printed.db"},
        {"record is a link",
         [](const fs::path& root) {
             fs::create_directories(root / "s");
             writeFile(root / "elsewhere", "");
             fs::create_symlink(root / "elsewhere", root / "s" / "printed.db");
             return root / "s" / "printed";
         },
         "symbolic links"},
        {"folder others may write",
         [](const fs::path& root) {
             fs::create_directories(root / "s");
             fs::permissions(root / "s", fs::perms::all);
             return root / "s" / "printed";
         },
         "il pot scrie si altii"},
        {"folder is a link",
         [](const fs::path& root) {
             fs::create_directories(root / "real");
             fs::create_symlink(root / "real", root / "s");
             return root / "s" / "printed";
         },
         "nu este un director"},
        {"no home", [](const fs::path&) { return fs::path(); }, "HOME"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder place;
        Journal journal(row.prepare(place.root()));
        EXPECT_FALSE(journal.check());
        EXPECT_NE(journal.lastError().find(row.says), std::string::npos) << journal.lastError();
        EXPECT_NE(journal.lastError().find("Registrul bonurilor tiparite"), std::string::npos);
    }
    // A usable one passes, its folder made for this user alone.
    Journal usable(temp.root() / "fresh" / "printed");
    EXPECT_TRUE(usable.check()) << usable.lastError();
    EXPECT_EQ(fs::status(temp.root() / "fresh").permissions() & fs::perms::all,
              fs::perms::owner_all);
}

// A fresh state folder whose sync failed (a failing disk) is taken back: the
// next try makes it again and syncs it, rather than trusting a folder a power
// cut may still take, and the record with it.
TEST_F(PrintedFileJournalTest, AFreshFolderThatCouldNotBeSyncedIsMadeAgainNextTime) {
    RecordingDiskCalls calls;
    const fs::path state = temp.root() / "fresh" / "kastra";
    bool failing = true;
    calls.refuse = [&](const RecordingDiskCalls::Call& call) {
        return failing && call.op == "syncFolder";
    };
    calls.refusedError = EIO;
    Journal journal(state / "printed", {}, &calls);
    EXPECT_FALSE(journal.check());
    EXPECT_NE(journal.lastError().find("Input/output error"), std::string::npos)
        << journal.lastError();
    EXPECT_FALSE(fs::exists(temp.root() / "fresh"));

    failing = false;
    EXPECT_TRUE(journal.check()) << journal.lastError();
    for (const fs::path& folder : {state, state.parent_path(), temp.root()}) {
        EXPECT_GE(calls.find([&](const RecordingDiskCalls::Call& call) {
            return call.op == "syncFolder" && call.from == folder;
        }),
                  0)
            << folder;
    }
}

// Runs body in a child process with a mount namespace of its own, so that
// what it mounts is seen by nobody outside; its exit code comes back. 77: no
// namespace of our own here.
int inOwnMountNamespace(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            ::_exit(77);
        }
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

bool mountSmallDisk(const fs::path& mountPoint) {
    return ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") == 0;
}

// Filled up to the last block.
void fillDisk(const fs::path& filler) {
    if (FILE* file = std::fopen(filler.c_str(), "wb")) {
        const std::string block(4096, 'x');
        while (std::fwrite(block.data(), 1, block.size(), file) == block.size() &&
               std::fflush(file) == 0) {
        }
        std::fclose(file);
    }
}

// A full disk: only a write tells. Needs a file system of its own.
TEST_F(PrintedFileJournalTest, RecordOnAFullDiskFailsTheCheck) {
    const fs::path mountPoint = temp.make("small");
    const int result = inOwnMountNamespace([&] {
        if (!mountSmallDisk(mountPoint)) {
            return 77;
        }
        Journal journal(mountPoint / "kastra" / "printed");
        if (!journal.check()) {
            return 2;
        }
        fillDisk(mountPoint / "filler");
        const bool refused =
            !journal.check() &&
            journal.lastError().find("No space left on device") != std::string::npos &&
            journal.lastError().find("printed") != std::string::npos;
        return refused ? 0 : 1;
    });
    if (result == 77) {
        GTEST_SKIP() << "no file system of our own can be mounted here";
    }
    EXPECT_EQ(result, 0) << "2: the empty disk was refused, 1: the full one was not";
}

// A share unmounted for a moment leaves its empty mount point behind, on
// another file system: its printed files are not gone and stay on record
// while another write happens.
TEST_F(PrintedFileJournalTest, PrintedFilesOfAShareAwayForAMomentStayOnRecord) {
    const fs::path share = temp.make("share");
    const fs::path elsewhere = temp.make("elsewhere");
    writeFile(in / "other.txt", "o");
    const Journal::FileIdentity other = identityOf(in / "other.txt");
    const int result = inOwnMountNamespace([&] {
        if (!mountSmallDisk(share)) {
            return 77;
        }
        writeFile(share / "bon.txt", "b");
        std::string error;
        const auto onShare = Journal::fingerprint(share / "bon.txt", error);
        Journal journal(record);
        if (!onShare || !journal.markPrinted({*onShare, {}, ""})) {
            return 2;
        }
        if (::mount(share.c_str(), elsewhere.c_str(), nullptr, MS_MOVE, nullptr) != 0) {
            return 77;
        }
        const bool written = journal.markPrinted({other, {}, ""});
        if (::mount(elsewhere.c_str(), share.c_str(), nullptr, MS_MOVE, nullptr) != 0) {
            return 3;
        }
        return written && journal.findPrinted(*onShare).printed ? 0 : 1;
    });
    if (result == 77) {
        GTEST_SKIP() << "no file system of our own can be mounted here";
    }
    EXPECT_EQ(result, 0) << "1: the file of the share away was forgotten";
}

// A record of the earlier text form is carried over once, nothing in it
// lost: printed files with their numbers, known or not, and the flights.
TEST_F(PrintedFileJournalTest, ATextRecordIsCarriedOverOnceWhole) {
    writeFile(in / "a.txt", "a");
    writeFile(in / "b.txt", "b");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    const Journal::FileIdentity b = identityOf(in / "b.txt");
    Journal::Contents old;
    old.printed.push_back({a, {12, 40, 3}, "confirmarea s-a pierdut", "SN1", true});
    old.printed.push_back({b, {}, "", "SN1", false});
    old.flights.push_back({b, {11, 39, 3}, "SN1"});
    const std::string text = Journal::serialize(old);
    fs::create_directories(record.parent_path());
    writeFile(record, text);

    Journal journal(record);
    ASSERT_TRUE(journal.check()) << journal.lastError();
    EXPECT_TRUE(journal.lastError().empty()) << journal.lastError();
    const auto found = journal.findPrinted(a).printed;
    ASSERT_TRUE(found);
    EXPECT_EQ(found->after, (Journal::ReceiptCounters{12, 40, 3}));
    EXPECT_EQ(found->note, "confirmarea s-a pierdut");
    ASSERT_EQ(journal.countersUnknown("SN1").value.size(), 1u);
    ASSERT_TRUE(journal.flight("SN1").value);
    EXPECT_TRUE(journal.flight("SN1").value->file.sameFile(b));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(readFile(record.string() + ".imported"), text);

    // Once: a text record appearing later is not read.
    ASSERT_TRUE(journal.forget(a));
    writeFile(record, text);
    EXPECT_FALSE(Journal(record).findPrinted(a).printed);
}

// A damaged text record is carried over from its previous copy, and the
// user hears which copy was used, or that neither could be; both files stay.
TEST_F(PrintedFileJournalTest, ADamagedTextRecordIsToldTruly) {
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    Journal::Contents old;
    old.printed.push_back({a, {1, 1, 0}, "", "SN1", true});
    const std::string sound = Journal::serialize(old);
    const std::string damaged = sound.substr(0, sound.size() - 3);
    struct Row {
        const char* what;
        std::optional<std::string> record, previous;
        bool found;
        std::vector<std::string> says;
    };
    const std::vector<Row> rows = {
        {"damaged, previous sound", damaged, sound, true, {"deteriorat", "copia anterioara"}},
        {"missing, previous sound", std::nullopt, sound, true, {"lipsea", "copia anterioara"}},
        {"both damaged", damaged, damaged, false, {"deteriorat", "niciuna", ".prev"}},
        {"damaged, no previous", damaged, std::nullopt, false, {"deteriorat", "gol"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder place;
        const fs::path name = place.make("state") / "printed";
        if (row.record) {
            writeFile(name, *row.record);
        }
        if (row.previous) {
            writeFile(name.string() + ".prev", *row.previous);
        }
        Journal journal(name);
        ASSERT_TRUE(journal.check()) << journal.lastError();
        for (const std::string& said : row.says) {
            EXPECT_NE(journal.lastError().find(said), std::string::npos) << journal.lastError();
        }
        EXPECT_EQ(static_cast<bool>(journal.findPrinted(a).printed), row.found);
        if (row.record) {
            EXPECT_EQ(readFile(name.string() + ".imported"), *row.record);
        }
        if (row.previous) {
            EXPECT_EQ(readFile(name.string() + ".prev"), *row.previous);
        }
    }
}

// What cannot be read is refused, and nothing is changed: a text record
// that cannot be read stays to be carried over later, a database that is
// damaged stays as it is.
TEST_F(PrintedFileJournalTest, WhatCannotBeReadIsRefusedUnchanged) {
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    Journal::Contents old;
    old.printed.push_back({a, {1, 1, 0}, "", "SN1", true});
    fs::create_directories(record);  // a folder where the text record is read
    Journal journal(record);
    EXPECT_FALSE(journal.check());
    EXPECT_NE(journal.lastError().find("Is a directory"), std::string::npos) << journal.lastError();
    EXPECT_NE(journal.lastError().find("nu a fost modificat"), std::string::npos);
    fs::remove(record);
    writeFile(record, Journal::serialize(old));
    EXPECT_TRUE(journal.check()) << journal.lastError();
    EXPECT_TRUE(journal.findPrinted(a).printed);

    const std::string garbage = "\x01\x02 this is no database, whatever it once was";
    TempFolder place;
    const fs::path name = place.make("state") / "printed";
    writeFile(name.string() + ".db", garbage);
    Journal damaged(name);
    EXPECT_FALSE(damaged.check());
    EXPECT_NE(damaged.lastError().find(name.string() + ".db"), std::string::npos)
        << damaged.lastError();
    EXPECT_FALSE(damaged.findPrinted(a).printed);
    EXPECT_EQ(readFile(name.string() + ".db"), garbage);

    // Another program's database: looked at, not turned to a write-ahead log.
    const fs::path foreign = place.make("foreign") / "printed";
    {
        SqliteConnection other;
        ASSERT_TRUE(other.open(foreign.string() + ".db"));
        ASSERT_TRUE(
            other.execute("CREATE TABLE clients(name TEXT); INSERT INTO clients "
                          "VALUES ('a');"));
    }
    const std::string theirs = readFile(foreign.string() + ".db");
    Journal another(foreign);
    EXPECT_FALSE(another.check());
    EXPECT_NE(another.lastError().find("altui program"), std::string::npos) << another.lastError();
    EXPECT_NE(another.lastError().find("nu a fost modificat"), std::string::npos);
    EXPECT_TRUE(readFile(foreign.string() + ".db") == theirs);
}

// A write that fails says why: the reason of its first failure, not the
// silence of what ran after it.
TEST_F(PrintedFileJournalTest, AWriteThatFailsToldItsReason) {
    writeFile(in / "a.txt", "a");
    Journal journal(record);
    ASSERT_TRUE(journal.check()) << journal.lastError();
    {
        SqliteConnection db;
        ASSERT_TRUE(db.open(journal.databaseFile()));
        ASSERT_TRUE(
            db.execute("CREATE TRIGGER refuse BEFORE INSERT ON folders BEGIN "
                       "SELECT RAISE(ABORT, 'no new folder here'); END;"));
    }
    EXPECT_FALSE(journal.markPrinted({identityOf(in / "a.txt"), {}, "", "SN1"}));
    EXPECT_NE(journal.lastError().find("no new folder here"), std::string::npos)
        << journal.lastError();
}

// A record whose pages cannot be read never tells a printed file "not
// printed": the look fails and says why, and so does the first check, which
// leaves the record as it was. A read that failed once fails that look only.
TEST_F(PrintedFileJournalTest, ARecordThatCannotBeReadNeverTellsAPrintedFileNotPrinted) {
    FailingDisk disk;
    for (const IndexFault& row : kIndexFaults) {
        SCOPED_TRACE(row.what);
        TempFolder place;
        const fs::path name = place.make("state") / "printed";
        const fs::path database = name.string() + ".db";
        writeFile(in / "a.txt", row.what);
        const Journal::FileIdentity a = identityOf(in / "a.txt");
        ASSERT_TRUE(Journal(name).markPrinted({a, {1, 1, 0}, "", "SN1"}));
        const auto fault = [&] { spoilIndex(disk, row, database); };
        fault();
        const std::string bytes = readFile(database);
        {
            Journal journal(name);
            const Journal::Lookup lookup = journal.findPrinted(a);
            EXPECT_FALSE(lookup.read);
            EXPECT_FALSE(lookup.printed);
            EXPECT_EQ(journal.lastError().rfind(
                          std::string(Journal::kUnreadable) + ": " + database.string(), 0),
                      0u)
                << journal.lastError();
            EXPECT_NE(journal.lastError().find(row.why), std::string::npos) << journal.lastError();
            // Once the page reads again, so does the look.
            EXPECT_EQ(journal.findPrinted(a).read, !row.damaged);
            EXPECT_EQ(static_cast<bool>(journal.findPrinted(a).printed), !row.damaged);
        }
        fault();
        {
            Journal journal(name);
            EXPECT_FALSE(journal.check());
            EXPECT_NE(journal.lastError().find(database.string()), std::string::npos)
                << journal.lastError();
            EXPECT_NE(journal.lastError().find(row.why), std::string::npos) << journal.lastError();
            EXPECT_NE(journal.lastError().find("nu a fost modificat"), std::string::npos);
            // A check after a failed one reads the record again.
            EXPECT_EQ(journal.check(), !row.damaged) << journal.lastError();
        }
        if (row.damaged) {
            EXPECT_EQ(readFile(database), bytes);
        }
    }
}

// A read the disk refuses for a moment, each read of a first check in turn
// (the record's header and its log's, read as it opens, and the pages in
// the log, which SQLite itself takes for damage when a read of them fails):
// the check fails as a read that may pass, in the system's words, never as
// damage, and the next check passes. A page that reads wrong once is read
// again before it is called damaged, and the check passes; damage seen again
// is damage, which does not pass.
TEST_F(PrintedFileJournalTest, AReadThatFailsForAMomentIsNoDamage) {
    FailingDisk disk;
    const fs::path database = record.string() + ".db";
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    // A record left with its entries in its log, as a program killed leaves it.
    std::string leftDatabase, leftLog;
    {
        ASSERT_TRUE(Journal(record).check());
        // Another program reading it keeps the log from being taken in.
        SqliteConnection other;
        ASSERT_TRUE(other.open(database));
        ASSERT_TRUE(other.execute("BEGIN; SELECT count(*) FROM sqlite_schema"));
        ASSERT_TRUE(Journal(record).markPrinted({a, {1, 1, 0}, "", "SN1"}));
        leftDatabase = readFile(database);
        leftLog = readFile(database.string() + "-wal");
        ASSERT_FALSE(leftLog.empty());
    }
    const int runs = failEachReadInTurn(disk, [&](int failing) {
        TempFolder place;
        const fs::path name = place.make("state") / "printed";
        const fs::path left = name.string() + ".db";
        writeFile(left, leftDatabase);
        writeFile(left.string() + "-wal", leftLog);
        disk.countReads({left}, failing);
        Journal journal(name);
        const bool checked = journal.check();
        disk.stopCounting();
        if (!disk.failed()) {
            EXPECT_TRUE(checked) << journal.lastError();
            return;
        }
        EXPECT_FALSE(checked);
        EXPECT_EQ(journal.lastError(), std::string(Journal::kUnreadable) + ": " + left.string() +
                                           ": Input/output error; nu a fost modificat.");
        EXPECT_TRUE(journal.readMayPass());
        EXPECT_TRUE(journal.check()) << journal.lastError();
        EXPECT_TRUE(journal.findPrinted(a).printed);
    });
    EXPECT_GT(runs, 3) << "the header, the log's and a page in it";

    disk.garbleRead(database, rootPageOf(database, "printed_by_identity").offset);
    {
        Journal journal(record);
        EXPECT_TRUE(journal.check()) << journal.lastError();
        EXPECT_TRUE(disk.failed());
        EXPECT_TRUE(journal.findPrinted(a).printed);
    }
    damagePage(database, "printed_by_identity");
    Journal journal(record);
    EXPECT_FALSE(journal.check());
    EXPECT_NE(journal.lastError().find("malformed"), std::string::npos) << journal.lastError();
    EXPECT_FALSE(journal.readMayPass());
}

// A read the disk refuses again and again may not pass: told so once the
// refusals have run for kReadFailsFor, counted from the first of the run by
// every object (a host started anew too), and never from a run a passing
// read ended.
TEST_F(PrintedFileJournalTest, AReadRefusedForMinutesIsToldAsOneThatMayNotPass) {
    FailingDisk disk;
    const fs::path database = record.string() + ".db";
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).markPrinted({a, {1, 1, 0}, "", "SN1"}));
    std::int64_t clock = 1'000'000;
    const auto refusedAt = [&](std::int64_t at) {
        clock = at;
        Journal journal(record, [&] { return clock; });
        disk.failRead(database, rootPageOf(database, "printed_by_identity").offset);
        const bool read = journal.findPrinted(a).read;
        EXPECT_TRUE(disk.failed());
        EXPECT_FALSE(read);
        EXPECT_TRUE(journal.readMayPass()) << journal.lastError();
        return journal.readFailsLong();
    };
    const std::int64_t limit = Journal::kReadFailsFor.count();
    EXPECT_FALSE(refusedAt(1'000'000));
    EXPECT_FALSE(refusedAt(1'000'000 + limit - 1));
    EXPECT_TRUE(refusedAt(1'000'000 + limit));
    EXPECT_TRUE(refusedAt(1'000'000 + 10 * limit));
    {
        Journal passing(record, [&] { return clock; });
        EXPECT_TRUE(passing.findPrinted(a).printed) << passing.lastError();
        EXPECT_FALSE(passing.readFailsLong());
    }
    EXPECT_FALSE(refusedAt(2'000'000)) << "a run of its own";
    // One object that meets it on and on tells it too.
    Journal host(record, [&] { return clock; });
    clock = 2'000'000 + limit;
    disk.failRead(database, rootPageOf(database, "printed_by_identity").offset);
    EXPECT_FALSE(host.findPrinted(a).read);
    EXPECT_TRUE(host.readFailsLong());
}

// A host that runs one process a sale (a record object of its own for each
// sale, its calls those of IRP4) over a leaf of entries the disk refuses: the
// look of the file on that leaf is told as a read that may not pass once it
// has been refused for kReadFailsFor, however many sound files are looked up
// between; only a pass of that same look ends the count.
TEST_F(PrintedFileJournalTest, ALookRefusedForMinutesReachesAHostOfOneProcessASale) {
    FailingDisk disk;
    const fs::path database = record.string() + ".db";
    ASSERT_NO_FATAL_FAILURE(fillRecord(record, 300));
    const LeafOf leaf = leafOf(database, "printed", 1);
    const Journal::FileIdentity refused = fillingEntry(static_cast<int>(leaf.firstRowid) - 1);
    writeFile(in / "new.txt", kFiscalReceipt);
    const Journal::FileIdentity sound[] = {fillingEntry(0), identityOf(in / "new.txt")};
    std::int64_t clock = 0;
    // What the sale's look read, and whether it was told as lasting.
    const auto sale = [&](const Journal::FileIdentity& file, std::int64_t at) {
        clock = at;
        Journal host(record, [&] { return clock; });
        EXPECT_TRUE(host.checkReading()) << host.lastError();
        EXPECT_TRUE(host.flight("SN1").read) << host.lastError();
        EXPECT_TRUE(host.countersUnknown("SN1").read) << host.lastError();
        const bool read = host.findPrinted(file).read;
        return std::pair(read, host.readFailsLong());
    };
    const std::int64_t start = 1'000'000;
    const std::int64_t limit = Journal::kReadFailsFor.count();
    disk.refuseReads(database, leaf.page.offset);
    for (std::int64_t at = start; at < start + limit; at += limit / 6) {
        EXPECT_EQ(sale(refused, at), std::pair(false, false)) << at - start;
        for (const Journal::FileIdentity& file : sound) {
            EXPECT_EQ(sale(file, at + 1), std::pair(true, false)) << at - start;
        }
    }
    EXPECT_EQ(sale(refused, start + limit), std::pair(false, true));
    EXPECT_EQ(sale(sound[1], start + limit), std::pair(true, false));
    EXPECT_EQ(sale(refused, start + 2 * limit), std::pair(false, true));

    disk.stopRefusing();
    EXPECT_EQ(sale(refused, start + 2 * limit), std::pair(true, false));
    disk.refuseReads(database, leaf.page.offset);
    EXPECT_EQ(sale(refused, start + 3 * limit), std::pair(false, false)) << "a run of its own";
    disk.stopRefusing();
}

// A note of refused reads that a pass could not take away (its folder made
// read-only) never makes a later refusal look old: the note that cannot take
// the refusal is not believed, and only the refusals the object saw count.
TEST_F(PrintedFileJournalTest, ARefusalNoteThatCannotBeRemovedNeverMakesANewRefusalLookOld) {
    FailingDisk disk;
    const fs::path database = record.string() + ".db";
    const fs::path note = database.string() + ".reads-refused";
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).markPrinted({a, {1, 1, 0}, "", "SN1"}));
    // The one page of the entries.
    const std::int64_t page = rootPageOf(database, "printed").offset;
    std::int64_t clock = 0;
    const auto refusedAt = [&](Journal& journal, std::int64_t at) {
        clock = at;
        disk.failRead(database, page);
        EXPECT_FALSE(journal.findPrinted(a).read);
        EXPECT_TRUE(disk.failed());
        EXPECT_TRUE(journal.readMayPass()) << journal.lastError();
        return journal.readFailsLong();
    };
    const std::int64_t start = 1'000'000;
    const std::int64_t limit = Journal::kReadFailsFor.count();
    // Open all along: the record's log and its index stay while the folder
    // takes no new name.
    Journal keeper(record);
    ASSERT_TRUE(keeper.check()) << keeper.lastError();
    {
        Journal first(record, [&] { return clock; });
        EXPECT_FALSE(refusedAt(first, start));
    }
    ASSERT_TRUE(fs::exists(note));
    Unchangeable folder(record.parent_path());
    if (!folder.ok()) {
        GTEST_SKIP() << "this file system cannot make a folder unchangeable";
    }
    {
        Journal passing(record, [&] { return clock; });
        clock = start + 1;
        EXPECT_TRUE(passing.findPrinted(a).printed) << passing.lastError();
    }
    EXPECT_TRUE(fs::exists(note)) << "the folder takes no change";
    Journal later(record, [&] { return clock; });
    EXPECT_FALSE(refusedAt(later, start + 10 * limit));
    EXPECT_FALSE(refusedAt(later, start + 11 * limit - 1));
    EXPECT_TRUE(refusedAt(later, start + 11 * limit)) << "refused so long to this object";
    folder.release();
}

// A leaf of entries the disk refuses every time, in the middle of a record
// whose look for gone files goes round it: every new file is recorded, and
// the record is never told damaged.
TEST_F(PrintedFileJournalSweepTest, ALeafTheDiskRefusesStopsNoNewFile) {
    const fs::path database = record.string() + ".db";
    ASSERT_NO_FATAL_FAILURE(fillRecord(record, 150));
    const LeafOf leaf = leafOf(database, "printed", 1);
    RefusedSystemReads refused(database, leaf.page.offset, leaf.page.pageSize);
    const std::vector<Journal::FileIdentity> fresh = makeReceiptFiles(in, 20);
    for (const Journal::FileIdentity& file : fresh) {
        EXPECT_TRUE(journal.markPrinted({file, {}, "", "SN1"})) << journal.lastError();
    }
    EXPECT_GT(RefusedSystemReads::refused(), 0);
    EXPECT_FALSE(fs::exists(Journal::damageMark(database)));
    for (const Journal::FileIdentity& file : fresh) {
        EXPECT_TRUE(journal.findPrinted(file).printed) << journal.lastError();
    }
}

// A read the disk refuses, on the record's first page or on a leaf of
// entries, whatever the call needed it for (a look, a write's own read): a
// read that may pass, told alike, and the call passes once it reads again.
TEST_F(PrintedFileJournalTest, AReadRefusedAnywhereIsToldAlikeAndMayPass) {
    const fs::path database = record.string() + ".db";
    ASSERT_NO_FATAL_FAILURE(fillRecord(record, 150));
    const LeafOf leaf = leafOf(database, "printed", 1);
    const Journal::FileIdentity onLeaf = fillingEntry(static_cast<int>(leaf.firstRowid) - 1);
    struct Row {
        const char* what;
        std::int64_t offset;
        std::int64_t length;
        std::function<bool(Journal&)> call;
    };
    const std::vector<Row> rows = {
        {"a look, the first page", 0, 100, [&](Journal& j) { return j.findPrinted(onLeaf).read; }},
        {"a look, a leaf", leaf.page.offset, leaf.page.pageSize,
         [&](Journal& j) { return j.findPrinted(onLeaf).read; }},
        {"numbers learnt later, a leaf", leaf.page.offset, leaf.page.pageSize,
         [&](Journal& j) {
             return j.setCounters(onLeaf, {5, 5, 1});
         }},
        {"a file printed again, a leaf", leaf.page.offset, leaf.page.pageSize,
         [&](Journal& j) {
             return j.markPrinted({onLeaf, {6, 6, 1}, "", "SN1"});
         }},
    };
    const std::string told = std::string(Journal::kUnreadable) + ": " + database.string() +
                             ": Input/output error" + std::string(Journal::kUnchanged);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Journal journal(record);
        {
            const RefusedSystemReads refused(database, row.offset, row.length);
            EXPECT_FALSE(row.call(journal));
            EXPECT_EQ(journal.lastError(), told);
            EXPECT_TRUE(journal.readMayPass());
        }
        EXPECT_FALSE(fs::exists(Journal::damageMark(database)));
        EXPECT_TRUE(row.call(journal)) << journal.lastError();
    }
}

// Damage told (seen twice) leaves its mark beside the record, on the disk
// with its folder, before the call returns: from then on every object on
// the record, in this process or in another, refuses it as unreadable,
// saying how to rescue it, and writes nothing into it: no check, no flight
// and no entry of a new file (whose entry would go on a page that reads).
TEST_F(PrintedFileJournalTest, DamageToldStopsEveryUseOfTheRecordUntilItIsRescued) {
    const fs::path database = record.string() + ".db";
    const fs::path mark = Journal::damageMark(database);
    ASSERT_NO_FATAL_FAILURE(fillRecord(record, 300));
    // A page of entries written over, away from both ends of the table.
    const LeafOf leaf = leafOf(database, "printed", 1);
    overwritePage(database, leaf.page);
    const Journal::FileIdentity onDamagedPage = fillingEntry(static_cast<int>(leaf.firstRowid) - 1);
    writeFile(in / "new.txt", kFiscalReceipt);
    const Journal::FileIdentity fresh = identityOf(in / "new.txt");

    RecordingDiskCalls calls;
    Journal finder(record, {}, &calls);
    ASSERT_TRUE(finder.check()) << "its indexes read whole: " << finder.lastError();
    EXPECT_FALSE(finder.findPrinted(onDamagedPage).read);
    EXPECT_NE(finder.lastError().find("malformed"), std::string::npos) << finder.lastError();
    EXPECT_TRUE(fs::exists(mark));
    const int synced = calls.find([&](const RecordingDiskCalls::Call& call) {
        return call.op == "syncData" && call.from == mark;
    });
    EXPECT_GE(synced, 0);
    EXPECT_GT(calls.findLast([&](const RecordingDiskCalls::Call& call) {
        return call.op == "syncFolder" && call.from == mark.parent_path();
    }),
              synced)
        << calls.shown();

    const std::string bytes = readFile(database);
    const std::string refusal = std::string(Journal::kUnreadable) + ": " + database.string() +
                                ": database disk image is malformed";
    const std::string rescue = "scripts/rescue-record " + database.string();
    // Refused by each look and each write, with its reason and its remedy.
    const auto refusesAll = [&](Journal& journal) {
        const auto refused = [&](bool done) {
            return !done && journal.lastError().rfind(refusal, 0) == 0 &&
                   journal.lastError().find(rescue) != std::string::npos && journal.unreadable() &&
                   !journal.readMayPass();
        };
        return refused(journal.check()) && refused(journal.findPrinted(fresh).read) &&
               refused(journal.beginFlight({fresh, {1, 1, 1}, "SN1"})) &&
               refused(journal.markPrinted({fresh, {2, 2, 1}, "", "SN1"})) &&
               refused(journal.flight("SN1").read);
    };
    EXPECT_TRUE(refusesAll(finder)) << finder.lastError();
    Journal another(record);
    EXPECT_TRUE(refusesAll(another)) << another.lastError();
    const pid_t child = ::fork();
    if (child == 0) {
        Journal next(record);
        ::_exit(refusesAll(next) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the next process";
    EXPECT_EQ(readFile(database), bytes);
    EXPECT_FALSE(fs::exists(database.string() + "-wal") &&
                 fs::file_size(database.string() + "-wal") != 0);
}

// A mark the disk does not take (its sync fails, and a power cut then takes
// it): the damage is told all the same, with that, and the object that found
// it goes on refusing the record.
TEST_F(PrintedFileJournalTest, DamageWhoseMarkCannotBeMadeIsRefusedAllTheSame) {
    const fs::path database = record.string() + ".db";
    const fs::path mark = Journal::damageMark(database);
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).markPrinted({a, {1, 1, 0}, "", "SN1"}));
    damagePage(database, "printed");
    RecordingDiskCalls calls;
    calls.refuse = [&](const RecordingDiskCalls::Call& call) {
        return call.op == "syncData" && call.from == mark;
    };
    Journal journal(record, {}, &calls);
    EXPECT_FALSE(journal.findPrinted(a).read);
    EXPECT_NE(journal.lastError().find("nu a putut fi pus pe disc (" + mark.string()),
              std::string::npos)
        << journal.lastError();
    fs::remove(mark);
    const std::string bytes = readFile(database);
    EXPECT_FALSE(journal.check());
    EXPECT_EQ(
        journal.lastError().rfind(std::string(Journal::kUnreadable) + ": " + database.string() +
                                      ": database disk image is malformed",
                                  0),
        0u)
        << journal.lastError();
    EXPECT_NE(journal.lastError().find("scripts/rescue-record"), std::string::npos);
    EXPECT_FALSE(journal.markPrinted({identityOf(in / "a.txt"), {2, 2, 0}, "", "SN1"}));
    EXPECT_EQ(readFile(database), bytes);
}

// A mark of damage that cannot be looked at (a name too long for the file
// system, the record's own names not) may be there: the record is refused as
// one that cannot be read for now, a look at a file is no "not printed", and
// nothing is made.
TEST_F(PrintedFileJournalTest, AMarkThatCannotBeLookedAtRefusesTheRecordAsUnread) {
    const fs::path named = temp.root() / "state" / std::string(240, 'p');
    const fs::path database = named.string() + ".db";
    const fs::path mark = Journal::damageMark(database);
    ASSERT_GT(mark.filename().string().size(), 255u);
    fs::create_directories(named.parent_path());
    writeFile(in / "a.txt", "a");
    Journal journal(named);
    EXPECT_FALSE(journal.check());
    EXPECT_TRUE(journal.readMayPass());
    EXPECT_EQ(journal.lastError(), std::string(Journal::kUnreadable) + ": " + mark.string() +
                                       ": File name too long; nu a fost modificat.");
    EXPECT_FALSE(journal.findPrinted(identityOf(in / "a.txt")).read);
    EXPECT_FALSE(fs::exists(database));
}

// A flight that cannot be read is no flight gone: told as a failure, and the
// end of a flight fails rather than passing over one it could not see.
TEST_F(PrintedFileJournalTest, AFlightThatCannotBeReadIsAFailureNotNone) {
    FailingDisk disk;
    const fs::path database = record.string() + ".db";
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).beginFlight({a, {1, 1, 0}, "SN1"}));
    for (const char* step : {"flight", "endFlight"}) {
        SCOPED_TRACE(step);
        disk.failRead(database, rootPageOf(database, "flights").offset);
        Journal journal(record);
        if (std::string(step) == "flight") {
            EXPECT_FALSE(journal.flight("SN1").read);
        } else {
            EXPECT_FALSE(journal.endFlight("SN1"));
        }
        EXPECT_NE(journal.lastError().find("Input/output error"), std::string::npos)
            << journal.lastError();
        ASSERT_TRUE(journal.flight("SN1").value);
        EXPECT_TRUE(journal.flight("SN1").value->file.sameFile(a));
    }
}

// Run under strace by the test below: a record made in a fresh folder, a
// printed file removed by other hands and dropped at the next write.
TEST(PrintedFileJournalSyncs, DISABLED_FreshFolderThenARemovedFile) {
    const char* root = std::getenv("KASTRA_SYNC_ROOT");
    ASSERT_NE(root, nullptr);
    const fs::path file = fs::path(root) / "in" / "a.txt";
    writeFile(file, "a");
    std::string error;
    const auto printed = Journal::fingerprint(file, error);
    ASSERT_TRUE(printed) << error;
    std::int64_t clock = 1'800'000'000;
    Journal journal(fs::path(root) / "s1" / "s2" / "printed", [&] { return clock; });
    ASSERT_TRUE(journal.markPrinted({*printed, {}, ""})) << journal.lastError();
    fs::remove(file);
    clock += Journal::kGoneAfter.count();
    // The next write finds it gone and drops it.
    const fs::path other = file.parent_path() / "b.txt";
    writeFile(other, "b");
    const auto next = Journal::fingerprint(other, error);
    ASSERT_TRUE(next) << error;
    ASSERT_TRUE(journal.markPrinted({*next, {}, ""})) << journal.lastError();
}

// What a power cut may take must not be what the record relies on: the fresh
// state folder and its parents are synced before the record is first put in
// it, and the folder a printed file was removed from before the record
// drops it. Seen through strace; skipped where it cannot trace.
TEST_F(PrintedFileJournalTest, AFreshFolderAndARemovalReachTheDiskBeforeTheRecordRelies) {
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    const fs::path trace = temp.root() / "trace";
    const std::string root = temp.root().string();
    const std::string command =
        // The leak check of a sanitized build cannot run under a tracer.
        "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" KASTRA_SYNC_ROOT='" + root +
        "' strace -f -qq -s 4096 -o '" + trace.string() +
        "' -e trace=mkdir,mkdirat,open,openat,fsync,fdatasync,pwrite64,unlink,unlinkat '" + self +
        "' --gtest_also_run_disabled_tests "
        "--gtest_filter=PrintedFileJournalSyncs.DISABLED_FreshFolderThenARemovedFile "
        ">/dev/null 2>&1";
    const int status = std::system(command.c_str());
    std::vector<std::string> lines;
    {
        std::istringstream text(readFile(trace));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
    }
    const auto find = [&](std::size_t from, const std::string& call, const std::string& quoted) {
        for (std::size_t i = from; i < lines.size(); ++i) {
            if (lines[i].find(call) != std::string::npos &&
                lines[i].find('"' + quoted + '"') != std::string::npos) {
                return i;
            }
        }
        return lines.size();
    };
    const std::string leaf = root + "/s1/s2";
    const std::size_t made = find(0, "mkdir", leaf);
    if (made == lines.size()) {
        GTEST_SKIP() << "strace cannot trace here (status " << status << ")";
    }
    ASSERT_EQ(status, 0) << "the traced run failed";
    // Opened as a folder at or after from and synced before before.
    const auto syncedBetween = [&](const std::string& folder, std::size_t from,
                                   std::size_t before) {
        for (std::size_t i = find(from, "open", folder); i < before;
             i = find(i + 1, "open", folder)) {
            const std::size_t equals = lines[i].rfind("= ");
            if (lines[i].find("O_DIRECTORY") == std::string::npos || equals == std::string::npos) {
                continue;
            }
            const std::string sync = "fsync(" + lines[i].substr(equals + 2) + ")";
            for (std::size_t j = i + 1; j < before; ++j) {
                if (lines[j].find(sync) != std::string::npos) {
                    return true;
                }
            }
        }
        return false;
    };
    const std::string recordPath = leaf + "/printed.db";
    const std::size_t firstWrite = find(made, "open", recordPath);
    ASSERT_LT(firstWrite, lines.size());
    for (const std::string& folder : {leaf, root + "/s1", root}) {
        EXPECT_TRUE(syncedBetween(folder, made, firstWrite)) << folder;
    }
    // The write that drops the removed file is the log's last.
    const std::size_t log = find(firstWrite, "open", recordPath + "-wal");
    ASSERT_LT(log, lines.size());
    const std::string logWrite = "pwrite64(" + lines[log].substr(lines[log].rfind("= ") + 2) + ",";
    std::size_t lastWrite = lines.size();
    for (std::size_t i = log; i < lines.size(); ++i) {
        if (lines[i].find(logWrite) != std::string::npos) {
            lastWrite = i;
        }
    }
    const std::size_t removed = find(firstWrite, "unlink", root + "/in/a.txt");
    ASSERT_LT(removed, lines.size());
    ASSERT_LT(lastWrite, lines.size());
    EXPECT_LT(removed, lastWrite);
    EXPECT_TRUE(syncedBetween(root + "/in", removed, lastWrite));
}

TEST(PrintedFileJournalDefaultTest, NoHomeGivesNoPlaceRatherThanASharedOne) {
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const std::string state = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", "relative", 1);
    EXPECT_TRUE(PrintedFileJournal::defaultFile("x").empty());
    ::setenv("HOME", "/home/casier", 1);
    EXPECT_EQ(PrintedFileJournal::defaultFile("x"), fs::path("/home/casier/.local/state/kastra/x"));
    ::setenv("HOME", home.c_str(), 1);
    if (!state.empty()) {
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
}

}  // namespace
