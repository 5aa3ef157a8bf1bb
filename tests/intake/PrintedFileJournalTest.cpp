#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "support/ReceiptFolder.h"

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
    const auto found = reopened.findPrinted(first);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->after, (Journal::ReceiptCounters{12, 40, 3}));
    EXPECT_EQ(found->note, "confirmarea s-a pierdut");

    // The same sale written again under the same name is a second sale.
    fs::remove(in / "a.txt");
    writeFile(in / "other.txt", "x");  // keeps the first inode from being reused at once
    writeFile(in / "a.txt", kFiscalReceipt);
    EXPECT_FALSE(reopened.findPrinted(identityOf(in / "a.txt")));
    EXPECT_TRUE(reopened.lastError().empty()) << reopened.lastError();
}

TEST_F(PrintedFileJournalTest, FlightSurvivesARestartAndEndsWithItsPrintedMark) {
    writeFile(in / "a.txt", kFiscalReceipt);
    const Journal::FileIdentity file = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).beginFlight({file, {7, 20, 2}, "SN1"}));

    Journal restarted(record);
    const auto flight = restarted.flight("SN1");
    ASSERT_TRUE(flight);
    EXPECT_TRUE(flight->file.sameFile(file));
    EXPECT_EQ(flight->file.path, (in / "a.txt").string());
    EXPECT_EQ(flight->before, (Journal::ReceiptCounters{7, 20, 2}));

    ASSERT_TRUE(restarted.markPrinted({file, {8, 21, 2}, "", "SN1"}));
    EXPECT_FALSE(restarted.flight("SN1"));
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
    for (const std::string& damaged :
         {whole.substr(0, whole.size() - 4), std::string("\x01\x02garbage"), whole + "P 1 2 3\n",
          std::string()}) {
        writeFile(record, damaged);
        EXPECT_FALSE(journal.findPrinted(file));
        EXPECT_NE(journal.lastError().find("deteriorat"), std::string::npos) << damaged;
        EXPECT_TRUE(fs::exists(fs::path(record.string() + ".corrupt")));
        // Replaced at once by a sound record (no previous copy here: empty).
        const auto replaced = Journal::parse(readFile(record));
        ASSERT_TRUE(replaced);
        EXPECT_TRUE(replaced->printed.empty());
        ASSERT_TRUE(journal.markPrinted({file, {1, 1, 0}, ""}));
        EXPECT_TRUE(journal.findPrinted(file));
    }
}

// An entry leaves only when its file is verifiably gone: its folder is there
// and its name is absent or holds another file. No count drops a file that
// is still there.
TEST_F(PrintedFileJournalTest, PrintedFilesStayOnRecordUntilVerifiablyGoneHoweverMany) {
    Journal journal(record);
    const auto printedFile = [&](const fs::path& path) {
        writeFile(path, path.filename().string());
        const Journal::FileIdentity file = identityOf(path);
        EXPECT_TRUE(journal.markPrinted({file, {}, ""})) << journal.lastError();
        return file;
    };
    const Journal::FileIdentity removed = printedFile(in / "removed.txt");
    const Journal::FileIdentity replaced = printedFile(in / "replaced.txt");
    const Journal::FileIdentity aside = printedFile(in / "aside.txt");
    fs::path away = temp.make("away");
    const Journal::FileIdentity wasAway = printedFile(away / "bon.txt");
    // Many more printed files that cannot be removed.
    auto contents = Journal::parse(readFile(record));
    ASSERT_TRUE(contents);
    std::vector<Journal::FileIdentity> many;
    for (int i = 0; i < 300; ++i) {
        const fs::path path = in / ("stuck" + std::to_string(i) + ".txt");
        writeFile(path, path.filename().string());
        many.push_back(identityOf(path));
        contents->printed.push_back({many.back(), {}, ""});
    }
    writeFile(record, Journal::serialize(*contents));

    fs::remove(in / "removed.txt");
    fs::rename(in / "replaced.txt", temp.root() / "elsewhere.txt");
    writeFile(in / "replaced.txt", "a new receipt under the old name");
    // Taken aside by a removal under way, not yet removed.
    fs::create_directory(in / ".kastra-removing-aside");
    fs::rename(in / "aside.txt", in / ".kastra-removing-aside" / "aside.txt");
    // Its folder moved away for a moment while the record is written.
    fs::rename(away, temp.root() / "away-for-a-moment");
    writeFile(in / "late.txt", "l");
    ASSERT_TRUE(journal.markPrinted({identityOf(in / "late.txt"), {}, ""}));
    fs::rename(temp.root() / "away-for-a-moment", away);

    EXPECT_FALSE(journal.findPrinted(removed));
    EXPECT_FALSE(journal.findPrinted(replaced));
    EXPECT_TRUE(journal.findPrinted(aside));
    EXPECT_TRUE(journal.findPrinted(wasAway));
    const auto stored = Journal::parse(readFile(record));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->printed.size(), many.size() + 3);
    for (const Journal::FileIdentity& file : many) {
        EXPECT_TRUE(journal.findPrinted(file)) << file.path;
    }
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
    EXPECT_FALSE(journal.flight(""));
}

TEST_F(PrintedFileJournalTest, DamagedRecordFallsBackToThePreviousOneWhichStillHoldsTheFlight) {
    writeFile(in / "a.txt", "a");
    writeFile(in / "b.txt", "b");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    const Journal::FileIdentity b = identityOf(in / "b.txt");
    Journal journal(record);
    ASSERT_TRUE(journal.markPrinted({a, {1, 1, 0}, "", "SN1"}));
    ASSERT_TRUE(journal.beginFlight({b, {1, 1, 0}, "SN1"}));
    ASSERT_TRUE(journal.markPrinted({b, {2, 2, 0}, "", "SN1"}));

    // The last write cut short: b's printed line is lost, its flight is not.
    const std::string whole = readFile(record);
    writeFile(record, whole.substr(0, whole.size() - 3));
    EXPECT_FALSE(journal.findPrinted(b));
    EXPECT_NE(journal.lastError().find("copia anterioara"), std::string::npos)
        << journal.lastError();
    Journal restarted(record);
    EXPECT_TRUE(restarted.findPrinted(a));
    const auto flight = restarted.flight("SN1");
    ASSERT_TRUE(flight);
    EXPECT_TRUE(flight->file.sameFile(b));
    EXPECT_TRUE(fs::exists(fs::path(record.string() + ".corrupt")));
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
    EXPECT_FALSE(tillB.flight("SN-C"));

    // Till B settles its own flight only.
    ASSERT_TRUE(tillB.markPrinted({b, {10, 10, 2}, "", "SN-B"}));
    EXPECT_FALSE(tillB.flight("SN-B"));
    // Ending B's flight again (nothing left of it) leaves A's alone.
    ASSERT_TRUE(tillB.endFlight("SN-B")) << tillB.lastError();
    const auto left = tillA.flight("SN-A");
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->file.sameFile(a));
    EXPECT_EQ(left->before, (Journal::ReceiptCounters{5, 5, 1}));

    // A record of the version that named no printer: its flight is whoever's asks.
    Journal::Contents old;
    old.flights.push_back({a, {5, 5, 1}, ""});
    std::string text = Journal::serialize(old);
    text.replace(0, text.find('\n'), "kastra-printed-files 1");
    text.replace(text.find(" - "), 2, "");  // the empty printer field
    writeFile(record, text);
    const auto legacy = tillB.flight("SN-B");
    ASSERT_TRUE(legacy) << text << tillB.lastError();
    EXPECT_TRUE(legacy->file.sameFile(a));
}

TEST_F(PrintedFileJournalTest, NumbersLearntLaterAreFilledIn) {
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    Journal journal(record);
    Journal::PrintedFile printed{a, {}, "", "SN1", false};
    ASSERT_TRUE(journal.markPrinted(printed));
    ASSERT_EQ(journal.countersUnknown("SN1").size(), 1u);
    EXPECT_TRUE(journal.countersUnknown("SN2").empty());
    ASSERT_TRUE(journal.setCounters(a, {14, 30, 4}));
    EXPECT_TRUE(journal.countersUnknown("SN1").empty());
    const auto found = Journal(record).findPrinted(a);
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
             fs::create_directories(root / "s" / "printed");
             return root / "s" / "printed";
         },
         "Is a directory"},
        {"record is a link",
         [](const fs::path& root) {
             fs::create_directories(root / "s");
             writeFile(root / "elsewhere", "");
             fs::create_symlink(root / "elsewhere", root / "s" / "printed");
             return root / "s" / "printed";
         },
         "symbolic links"},
        {"lock is a link",
         [](const fs::path& root) {
             fs::create_directories(root / "s");
             writeFile(root / "elsewhere", "");
             fs::create_symlink(root / "elsewhere", root / "s" / "printed.lock");
             return root / "s" / "printed";
         },
         "printed.lock"},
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
    return ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=16k") == 0;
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

// A damaged record put right on a full disk: the write fails, and both the
// damaged record and its previous copy are still there; once the disk has
// room the previous copy puts it right.
TEST_F(PrintedFileJournalTest, ADamagedRecordPutRightOnAFullDiskKeepsBothCopies) {
    const fs::path mountPoint = temp.make("small");
    writeFile(in / "a.txt", "a");
    writeFile(in / "b.txt", "b");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    const Journal::FileIdentity b = identityOf(in / "b.txt");
    const int result = inOwnMountNamespace([&] {
        if (!mountSmallDisk(mountPoint)) {
            return 77;
        }
        const fs::path onDisk = mountPoint / "kastra" / "printed";
        const fs::path previous = onDisk.string() + ".prev";
        Journal journal(onDisk);
        if (!journal.markPrinted({a, {1, 1, 0}, ""}) || !journal.markPrinted({b, {2, 2, 0}, ""})) {
            return 2;
        }
        const std::string whole = readFile(onDisk);
        const std::string damaged = whole.substr(0, whole.size() - 3);
        writeFile(onDisk, damaged);
        fillDisk(mountPoint / "filler");
        if (Journal(onDisk).check()) {
            return 3;  // the repair cannot have been written
        }
        if (readFile(onDisk) != damaged || !Journal::parse(readFile(previous))) {
            return 4;  // a copy was lost
        }
        fs::remove(mountPoint / "filler");
        Journal restarted(onDisk);
        if (!restarted.findPrinted(a) ||
            restarted.lastError().find("copia anterioara") == std::string::npos ||
            !Journal::parse(readFile(onDisk))) {
            return 5;
        }
        return 0;
    });
    if (result == 77) {
        GTEST_SKIP() << "no file system of our own can be mounted here";
    }
    EXPECT_EQ(result, 0) << "3: the full disk took the repair, 4: a copy was lost, 5: the "
                            "previous copy did not put the record right";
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
        return written && journal.findPrinted(*onShare) ? 0 : 1;
    });
    if (result == 77) {
        GTEST_SKIP() << "no file system of our own can be mounted here";
    }
    EXPECT_EQ(result, 0) << "1: the file of the share away was forgotten";
}

// A record that was written and later lost (a crash of an earlier version
// while it put a damaged record right): its previous copy takes its place,
// with a warning, and stays.
TEST_F(PrintedFileJournalTest, AMissingRecordIsPutRightFromItsPreviousCopy) {
    writeFile(in / "a.txt", "a");
    writeFile(in / "b.txt", "b");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    Journal journal(record);
    ASSERT_TRUE(journal.markPrinted({a, {1, 1, 0}, ""}));
    ASSERT_TRUE(journal.markPrinted({identityOf(in / "b.txt"), {2, 2, 0}, ""}));
    fs::remove(record);

    Journal restarted(record);
    EXPECT_TRUE(restarted.check());
    EXPECT_NE(restarted.lastError().find("lipsea"), std::string::npos) << restarted.lastError();
    EXPECT_NE(restarted.lastError().find("copia anterioara"), std::string::npos);
    EXPECT_TRUE(restarted.findPrinted(a));
    EXPECT_TRUE(restarted.lastError().empty()) << restarted.lastError();
    EXPECT_TRUE(Journal::parse(readFile(record.string() + ".prev")));
}

// A record above the read limit is not damaged: it is refused, untouched,
// rather than cut or set aside for an empty one.
TEST_F(PrintedFileJournalTest, ARecordTooLargeToReadIsRefusedAndLeftAlone) {
    writeFile(in / "a.txt", "a");
    const Journal::FileIdentity a = identityOf(in / "a.txt");
    ASSERT_TRUE(Journal(record).markPrinted({a, {1, 1, 0}, ""}));
    const std::string sound = readFile(record);
    for (const char* where : {"", ".prev"}) {
        SCOPED_TRACE(where);
        const fs::path large = record.string() + where;
        // Sparse: no disk is spent on it.
        writeFile(large, sound);
        fs::resize_file(large, Journal::kMaxRecordBytes + 1);
        if (large != record) {
            fs::remove(record);
        }
        Journal journal(record);
        EXPECT_FALSE(journal.check());
        EXPECT_NE(journal.lastError().find(large.string()), std::string::npos)
            << journal.lastError();
        EXPECT_NE(journal.lastError().find("MiB"), std::string::npos);
        EXPECT_FALSE(journal.findPrinted(a));
        EXPECT_EQ(fs::file_size(large), Journal::kMaxRecordBytes + 1);
        EXPECT_FALSE(fs::exists(record.string() + ".corrupt"));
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
    Journal journal(fs::path(root) / "s1" / "s2" / "printed");
    ASSERT_TRUE(journal.markPrinted({*printed, {}, ""})) << journal.lastError();
    fs::remove(file);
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
        "' -e trace=mkdir,mkdirat,open,openat,fsync,rename,renameat,renameat2,unlink,unlinkat '" +
        self +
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
    const std::string recordPath = leaf + "/printed";
    const std::size_t firstWrite = find(made, "rename", recordPath);
    EXPECT_LT(firstWrite, lines.size());
    for (const std::string& folder : {leaf, root + "/s1", root}) {
        EXPECT_TRUE(syncedBetween(folder, made, firstWrite)) << folder;
    }
    const std::size_t removed = find(firstWrite, "unlink", root + "/in/a.txt");
    ASSERT_LT(removed, lines.size());
    const std::size_t forgotten = find(removed, "rename", recordPath);
    EXPECT_LT(forgotten, lines.size());
    EXPECT_TRUE(syncedBetween(root + "/in", removed, forgotten));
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
