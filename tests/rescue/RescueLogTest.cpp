#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "rescue/RecordRescue.h"
#include "support/LostFilesList.h"
#include "support/RandomDamage.h"
#include "support/ReceiptFiles.h"
#include "support/ReceiptFolder.h"
#include "support/RecordCells.h"
#include "support/RecordFaults.h"
#include "support/RecordingDiskCalls.h"

namespace {

using namespace receipt_test;
using Journal = PrintedFileJournal;

constexpr int kFiles = 240;
// The last entries, committed in the log only: its writer was killed.
constexpr int kLogged = 60;
constexpr std::int64_t kClock = 1'800'000'000;
constexpr std::size_t kLogHeader = 32;
constexpr std::size_t kFrameHeader = 24;

std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bigAt(bytes, at, 4));
}

// A frame of a log, as its header says.
struct Frame {
    std::size_t at = 0;  // where it starts in the log
    std::uint32_t page = 0;
    std::uint32_t commit = 0;
};

std::vector<Frame> framesOf(const std::string& log) {
    const std::size_t size = kFrameHeader + bigEndian(log, 8);
    std::vector<Frame> frames;
    for (std::size_t at = kLogHeader; at + size <= log.size(); at += size) {
        frames.push_back({at, bigEndian(log, at), bigEndian(log, at + 4)});
    }
    return frames;
}

// The rowids on a leaf of a table, as its cells say.
std::set<std::int64_t> rowidsOfLeaf(const std::string& page) {
    std::set<std::int64_t> rowids;
    if (page.empty() || page[0] != 0x0D) {
        return rowids;
    }
    for (std::size_t i = 0; i < bigAt(page, 3, 2); ++i) {
        std::size_t at = bigAt(page, 8 + 2 * i, 2);
        varintAt(page, at);  // the payload's size
        rowids.insert(static_cast<std::int64_t>(varintAt(page, at)));
    }
    return rowids;
}

void flip(std::string& bytes, std::size_t at) {
    bytes.at(at) = static_cast<char>(bytes.at(at) ^ 0x10);
}

std::set<int> allEntries() {
    std::set<int> all;
    for (int i = 0; i < kFiles; ++i) {
        all.insert(i);
    }
    return all;
}

// What a damage of the log leaves to be read.
struct Expected {
    std::set<int> found;
    // What the report says after "could not read ".
    std::string lost;
    // The entries whose files the list names; nothing: every one not found.
    std::optional<std::set<int>> named = std::nullopt;
};

class RescueLogTest : public ::testing::Test {
  protected:
    // Entries of real files, the last kLogged of them written by a writer
    // killed before its log was taken in: the record and its log as it left
    // them.
    static void SetUpTestSuite() {
        made_ = new TempFolder;
        identities_ = makeReceiptFiles(made_->make("receipts"), kFiles);
        ASSERT_EQ(identities_.size(), static_cast<std::size_t>(kFiles));
        const fs::path made = made_->make("made") / Journal::kLibraryName;
        {
            Journal journal(made, [] { return kClock; });
            ASSERT_TRUE(journal.check()) << journal.lastError();
            mark(journal, 0, kFiles - kLogged);
        }
        const fs::path running = made_->make("running") / Journal::kLibraryName;
        fs::copy_file(made.string() + ".db", running.string() + ".db");
        Journal journal(running, [] { return kClock; });
        ASSERT_TRUE(journal.check()) << journal.lastError();
        mark(journal, kFiles - kLogged, kFiles);
        record_ = new std::string(readFile(running.string() + ".db"));
        log_ = new std::string(readFile(running.string() + ".db-wal"));
        ASSERT_GT(framesOf(*log_).size(), static_cast<std::size_t>(kLogged));
    }
    static void TearDownTestSuite() {
        delete made_;
        delete record_;
        delete log_;
        made_ = nullptr;
        record_ = log_ = nullptr;
        identities_.clear();
    }
    static void mark(Journal& journal, int from, int to) {
        for (int i = from; i < to; ++i) {
            ASSERT_TRUE(journal.markPrinted({identities_[i], {i, i, 1}, "", "SN1"}))
                << journal.lastError();
        }
    }

    fs::path folder() const { return home_->root() / "state"; }
    fs::path database() const { return folder() / (std::string(Journal::kLibraryName) + ".db"); }
    std::string logPath() const { return database().string() + "-wal"; }

    // The record and its log put in place.
    void put(const std::string& record, const std::string& log) {
        fs::create_directories(folder());
        writeFile(database(), record);
        writeFile(logPath(), log);
    }

    // The entries a record finds, as the library looks: that of the case, or
    // the record and log given, as SQLite reads them.
    // A damaged one (`whole` false) finds those it reads.
    static std::set<int> foundIn(const fs::path& folder, bool whole = true) {
        std::set<int> found;
        Journal journal(folder / Journal::kLibraryName, [] { return kClock; });
        EXPECT_TRUE(journal.check() || !whole) << journal.lastError();
        for (int i = 0; i < kFiles; ++i) {
            const Journal::Lookup lookup = journal.findPrinted(identities_[i]);
            EXPECT_TRUE(lookup.read || !whole) << journal.lastError();
            if (lookup.read && lookup.printed) {
                found.insert(i);
            }
        }
        return found;
    }
    static std::set<int> readBySqlite(const std::string& record, const std::string& log,
                                      bool whole = true) {
        TempFolder elsewhere;
        writeFile(elsewhere.root() / (std::string(Journal::kLibraryName) + ".db"), record);
        writeFile(elsewhere.root() / (std::string(Journal::kLibraryName) + ".db-wal"), log);
        return foundIn(elsewhere.root(), whole);
    }
    // The pages of the table of printed files that are leaves, and their
    // cells, in the record with every frame of its log taken in.
    static std::map<std::int64_t, int> leavesOfPrinted() {
        TempFolder elsewhere;
        const fs::path db = elsewhere.root() / "whole.db";
        writeFile(db, *record_);
        writeFile(db.string() + "-wal", *log_);
        std::map<std::int64_t, int> leaves;
        for (const LeafCells& leaf : leavesOf(db, "printed", SQLITE_OPEN_READWRITE)) {
            leaves[leaf.page] = leaf.cells;
        }
        return leaves;
    }

    // What losing frame `which` of the log costs, where it is its page's
    // last: the entries of its page that the page's version before it (of an
    // earlier frame, else of the record) does not hold.
    static Expected onlyIn(const std::vector<Frame>& frames, std::size_t which) {
        const std::size_t pageSize = bigEndian(*log_, 8);
        const auto pageAt = [&](std::size_t frame) {
            return log_->substr(frames[frame].at + kFrameHeader, pageSize);
        };
        std::string before = record_->substr(
            std::min(record_->size(), (frames[which].page - 1) * pageSize), pageSize);
        for (std::size_t i = 0; i < which; ++i) {
            if (frames[i].page == frames[which].page) {
                before = pageAt(i);
            }
        }
        const std::set<std::int64_t> held = rowidsOfLeaf(before);
        std::set<int> found = allEntries();
        for (const std::int64_t rowid : rowidsOfLeaf(pageAt(which))) {
            if (held.count(rowid) == 0) {
                found.erase(static_cast<int>(rowid - 1));
            }
        }
        EXPECT_LT(found.size(), allEntries().size()) << "the frame adds an entry";
        return Expected{found, std::to_string(kFiles - found.size())};
    }

    // The rescue of the record put in place, through `calls`: done, never
    // sound, keeping the entries `expected` names.
    RecordRescue::Outcome rescueDamaged(const Expected& expected,
                                        DiskCalls* calls = nullptr) const {
        const RecordRescue::Outcome outcome = RecordRescue(database(), calls).run();
        const std::string said = outcome.report(database().string());
        EXPECT_TRUE(outcome.done) << said;
        EXPECT_FALSE(outcome.sound) << said;
        if (outcome.done) {
            EXPECT_EQ(foundIn(folder()), expected.found) << said;
        }
        return outcome;
    }

    static TempFolder* made_;
    static std::vector<Journal::FileIdentity> identities_;
    static std::string* record_;
    static std::string* log_;
    std::optional<TempFolder> home_{std::in_place};
};

TempFolder* RescueLogTest::made_ = nullptr;
std::vector<Journal::FileIdentity> RescueLogTest::identities_;
std::string* RescueLogTest::record_ = nullptr;
std::string* RescueLogTest::log_ = nullptr;

// The list's last line where the end of the log does not read: files printed
// after the last entry kept, all at kClock, may print again.
std::string printedAfterTheLastKept() {
    const std::time_t clock = kClock;
    std::tm local{};
    char shown[64] = {};
    EXPECT_NE(::localtime_r(&clock, &local), nullptr);
    EXPECT_NE(std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S", &local), 0u);
    return std::string("any file printed at or after ") + shown;
}

struct LogDamage {
    const char* what;
    // Spoils the log (and the record, for one); what the rescue then finds.
    std::function<Expected(std::string& record, std::string& log)> spoil;
};

// Entries of committed transactions that the log holds are kept where their
// pages read, those it cannot take counted and their files named; never is
// a record whose log SQLite does not take whole called sound.
TEST_F(RescueLogTest, KeepsTheCommittedEntriesOfADamagedLogAndNamesThoseItCannotRead) {
    const std::vector<Frame> frames = framesOf(*log_);
    const std::size_t pageSize = bigEndian(*log_, 8);
    const Frame middle = frames[frames.size() / 2];
    // A byte of the log flipped where no entry is lost by it.
    const auto allRead = [](std::size_t at) {
        return [at](std::string&, std::string& log) {
            flip(log, at);
            return Expected{allEntries(), "0"};
        };
    };
    const LogDamage damages[] = {
        {"its header's salt", allRead(17)},
        {"its header's checksum", allRead(25)},
        {"a frame's checksum in the middle", allRead(middle.at + 17)},
        {"a frame's page number", allRead(middle.at + 3)},
        {"a frame's salt", allRead(middle.at + 9)},
        // The latest frame of a leaf the later entries no longer change: its
        // entries are read from the version of the leaf before it, and those
        // only it held are lost.
        {"the page of a frame that is a leaf's last",
         [&](std::string&, std::string& log) {
             const std::map<std::int64_t, int> leaves = leavesOfPrinted();
             std::map<std::uint32_t, std::size_t> last;
             for (std::size_t i = 0; i < frames.size(); ++i) {
                 last[frames[i].page] = i;
             }
             for (const auto& [page, frame] : last) {
                 if (leaves.count(page) != 0 && frame + 12 < frames.size() &&
                     frame > frames.size() / 4) {
                     flip(log, frames[frame].at + kFrameHeader + pageSize - 100);
                     return onlyIn(frames, frame);
                 }
             }
             ADD_FAILURE() << "no leaf is finished in the log";
             return Expected{};
         }},
        // What the frames cut off held is named by nothing: the list says
        // from when on files may print again.
        {"a cut inside its committed frames, in a frame's header",
         [&](std::string& record, std::string& log) {
             log.resize(middle.at + 12);
             return Expected{readBySqlite(record, log),
                             "at least 0 (the end of its log does not read)", std::set<int>{}};
         }},
        {"a cut after its committed frames, in the last commit frame",
         [&](std::string& record, std::string& log) {
             log.resize(frames.back().at + kFrameHeader + pageSize / 2);
             return Expected{readBySqlite(record, log),
                             "at least 0 (the end of its log does not read)", std::set<int>{}};
         }},
        // The last transaction may have been committed: its entry, on the
        // page of a frame nothing vouches for, is named.
        {"the page of the last commit frame",
         [&](std::string& record, std::string& log) {
             flip(log, frames.back().at + kFrameHeader + pageSize - 100);
             return Expected{readBySqlite(record, log),
                             "at least 1 (the end of its log does not read)",
                             std::set<int>{kFiles - 1}};
         }},
        {"a byte of the last commit frame's checksum",
         [&](std::string& record, std::string& log) {
             flip(log, frames.back().at + 20);
             return Expected{readBySqlite(record, log),
                             "at least 1 (the end of its log does not read)",
                             std::set<int>{kFiles - 1}};
         }},
        // Its writer killed before the last transaction's commit frame: that
        // transaction never happened.
        {"an uncommitted tail",
         [&](std::string& record, std::string& log) {
             log.resize(frames.back().at);
             return Expected{readBySqlite(record, log), "0"};
         }},
        {"its header's salt, and a leaf of the record",
         [&](std::string& record, std::string& log) {
             flip(log, 17);
             TempFolder elsewhere;
             const fs::path db = elsewhere.root() / "record.db";
             writeFile(db, record);
             const LeafOf leaf = leafOf(db, "printed", 1);
             overwritePage(db, leaf.page);
             record = readFile(db);
             std::set<int> found = allEntries();
             for (std::int64_t rowid = leaf.firstRowid; rowid <= leaf.lastRowid; ++rowid) {
                 found.erase(static_cast<int>(rowid - 1));
             }
             return Expected{found, std::to_string(leaf.lastRowid - leaf.firstRowid + 1)};
         }},
    };
    for (const LogDamage& damage : damages) {
        SCOPED_TRACE(damage.what);
        home_.emplace();
        std::string record = *record_;
        std::string log = *log_;
        Expected expected = damage.spoil(record, log);
        put(record, log);

        const RecordRescue::Outcome outcome = rescueDamaged(expected);
        const std::string said = outcome.report(database().string());
        if (!outcome.done) {
            continue;
        }
        EXPECT_NE(said.find(": kept " + std::to_string(expected.found.size()) +
                            " entries, could not read " + expected.lost + "; "),
                  std::string::npos)
            << said;
        std::set<std::string> lostFiles;
        for (int i = 0; i < kFiles; ++i) {
            if (expected.named ? expected.named->count(i) != 0
                               : expected.found.count(i) == 0 && expected.lost != "0") {
                lostFiles.insert(identities_[i].path);
            }
        }
        std::vector<std::string> listed = outcome.lostFiles;
        if (expected.lost.rfind("at least", 0) == 0) {
            // Never a least of nothing listed: the files printed after the
            // last entry kept may print again, the list written.
            EXPECT_FALSE(listed.empty()) << said;
            if (listed.empty()) {
                listed.push_back("");
            }
            EXPECT_EQ(listed.back().rfind(printedAfterTheLastKept(), 0), 0u) << said;
            EXPECT_NE(
                listed.back().find("may print again: the end of the record's log does not read"),
                std::string::npos)
                << said;
            listed.pop_back();
            EXPECT_TRUE(fs::exists(outcome.lostList)) << said;
            // And by path the files of the entries not kept that nothing
            // else names.
            std::set<std::string> unkept;
            for (int i = 0; i < kFiles; ++i) {
                if (expected.found.count(i) == 0 && lostFiles.count(identities_[i].path) == 0) {
                    unkept.insert(identities_[i].path);
                }
            }
            EXPECT_EQ(takeUnvouched(listed), unkept) << said;
        }
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), lostFiles) << said;
        EXPECT_EQ(readFile(outcome.damaged), record);
        EXPECT_EQ(readFile(outcome.damaged.string() + "-wal"), log);
        EXPECT_FALSE(fs::exists(logPath()));
    }
}

struct UnreadableLog {
    const char* what;
    // The bytes of the log that fail every read (whole sectors), and what the
    // rescue then finds.
    std::function<Expected(std::size_t& from, std::size_t& to)> choose;
    // What the message says the disk could not read.
    std::string notRead;
};

// Bytes of the log the disk cannot read cost the frames they are in alone:
// a leaf whose latest frame is among them is read in its version before,
// and what only that frame held is counted and named; a page a later frame
// writes again costs nothing; all of it costs what the log holds, and the
// count is a least.
TEST_F(RescueLogTest, ReadsPastBytesOfTheLogTheDiskCannotRead) {
    const std::vector<Frame> frames = framesOf(*log_);
    const std::size_t pageSize = bigEndian(*log_, 8);
    constexpr std::size_t kSector = 512;
    // The whole sectors of a frame's page.
    const auto pageOf = [&](const Frame& frame, std::size_t& from, std::size_t& to) {
        from = (frame.at + kFrameHeader + kSector - 1) / kSector * kSector;
        to = (frame.at + kFrameHeader + pageSize) / kSector * kSector;
    };
    std::map<std::uint32_t, std::size_t> last;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        last[frames[i].page] = i;
    }
    const UnreadableLog cases[] = {
        {"the page of a frame that is a leaf's last",
         [&](std::size_t& from, std::size_t& to) {
             const std::map<std::int64_t, int> leaves = leavesOfPrinted();
             for (const auto& [page, frame] : last) {
                 if (leaves.count(page) != 0 && frame + 12 < frames.size() &&
                     frame > frames.size() / 4) {
                     pageOf(frames[frame], from, to);
                     return onlyIn(frames, frame);
                 }
             }
             ADD_FAILURE() << "no leaf is finished in the log";
             return Expected{};
         },
         "1 frame of its log"},
        {"the page of a frame a later frame writes again",
         [&](std::size_t& from, std::size_t& to) {
             const std::size_t frame = frames.size() / 2;
             EXPECT_GT(last.at(frames[frame].page), frame);
             pageOf(frames[frame], from, to);
             return Expected{allEntries(), "0"};
         },
         "1 frame of its log"},
        // Its frames' salts tell them from those of an earlier use: the
        // sector costs what its first frame alone held.
        {"its header",
         [&](std::size_t& from, std::size_t& to) {
             from = 0;
             to = kLogHeader;
             return Expected{allEntries(), "0"};
         },
         "its log's header and 1 frame"},
        {"all of it",
         [&](std::size_t& from, std::size_t& to) {
             from = 0;
             to = log_->size();
             std::set<int> found;
             for (int i = 0; i < kFiles - kLogged; ++i) {
                 found.insert(i);
             }
             return Expected{found, "at least 0 (the end of its log does not read)"};
         },
         "its log's header and " + std::to_string(frames.size()) + " frames"},
    };
    for (const UnreadableLog& unreadable : cases) {
        SCOPED_TRACE(unreadable.what);
        home_.emplace();
        std::size_t from = 0;
        std::size_t to = 0;
        Expected expected = unreadable.choose(from, to);
        put(*record_, *log_);
        RecordingDiskCalls calls;
        calls.failReads(logPath(), static_cast<off_t>(from), static_cast<off_t>(to));

        const RecordRescue::Outcome outcome = rescueDamaged(expected, &calls);
        const std::string said = outcome.report(database().string());
        if (!outcome.done) {
            continue;
        }
        EXPECT_NE(said.find(": kept " + std::to_string(expected.found.size()) +
                            " entries, could not read " + expected.lost +
                            "; the damaged record is kept as " + outcome.damaged.string() +
                            "; the disk could not read " + unreadable.notRead +
                            " (zeros in their place in the copy kept)"),
                  std::string::npos)
            << said;
        std::vector<std::string> listed = outcome.lostFiles;
        std::set<std::string> lostFiles;
        if (expected.lost.rfind("at least", 0) == 0) {
            // No frame after the last commit reads: the list names the files
            // of the entries not kept, then says from when on files may print
            // again.
            EXPECT_TRUE(!listed.empty() && listed.back().rfind(printedAfterTheLastKept(), 0) == 0)
                << said;
            if (!listed.empty()) {
                listed.pop_back();
            }
            std::set<std::string> unkept;
            for (int i = 0; i < kFiles; ++i) {
                if (expected.found.count(i) == 0) {
                    unkept.insert(identities_[i].path);
                }
            }
            EXPECT_EQ(takeUnvouched(listed), unkept) << said;
        } else if (expected.lost != "0") {
            for (const int i : allEntries()) {
                if (expected.found.count(i) == 0) {
                    lostFiles.insert(identities_[i].path);
                }
            }
        }
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), lostFiles) << said;
        std::string kept = *log_;
        const std::size_t first = from / kSector * kSector;
        const std::size_t end = std::min(kept.size(), (to + kSector - 1) / kSector * kSector);
        kept.replace(first, end - first, end - first, '\0');
        EXPECT_TRUE(readFile(outcome.damaged) == *record_);
        EXPECT_TRUE(readFile(outcome.damaged.string() + "-wal") == kept)
            << "the log kept is the log with zeros in the sectors that did not read";
    }
}

// A rescue killed at any of its disk calls leaves what the next rescue saves
// whole: every entry that reads, its log's too, however far the first got
// (between removing the record's log and putting the new record in place,
// the record's log is the one kept beside it), also where a sector of the
// copy kept no longer reads; and a copy kept of a record since rescued is
// not taken for the record.
TEST_F(RescueLogTest, TheNextRescueSavesWhatOneKilledAtAnyDiskCallLeft) {
    TempFolder elsewhere;
    const fs::path db = elsewhere.root() / "record.db";
    writeFile(db, *record_);
    const LeafOf leaf = leafOf(db, "printed", 1);
    overwritePage(db, leaf.page);
    const std::string damaged = readFile(db);
    std::set<int> expected = allEntries();
    for (std::int64_t rowid = leaf.firstRowid; rowid <= leaf.lastRowid; ++rowid) {
        expected.erase(static_cast<int>(rowid - 1));
    }
    for (int cut = 0;; ++cut) {
        SCOPED_TRACE("killed at disk call " + std::to_string(cut));
        home_.emplace();
        put(damaged, *log_);
        const pid_t rescue = ::fork();
        ASSERT_NE(rescue, -1);
        if (rescue == 0) {
            RecordingDiskCalls calls;
            int calls_made = 0;
            calls.refuse = [&](const RecordingDiskCalls::Call&) {
                if (calls_made++ == cut) {
                    ::_exit(0);
                }
                return false;
            };
            const RecordRescue::Outcome outcome = RecordRescue(database(), &calls).run();
            ::_exit(outcome.done ? 1 : 2);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(rescue, &status, 0), rescue);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "the rescue failed";
        RecordingDiskCalls failing;
        // A sector that holds more than zeros.
        const off_t sector =
            static_cast<off_t>(damaged.find_first_not_of('\0', damaged.size() / 2) / 512 * 512);
        failing.failReads(folder() / (std::string(Journal::kLibraryName) + ".damaged.db"), sector,
                          sector + 512);
        const RecordRescue::Outcome next = RecordRescue(database(), &failing).run();
        ASSERT_TRUE(next.done) << next.message;
        EXPECT_EQ(foundIn(folder()), expected) << next.message;
        if (WEXITSTATUS(status) == 1) {
            EXPECT_TRUE(next.sound) << next.message;
            EXPECT_GT(cut, 5);
            break;
        }
    }
}

// A record without a log of its own is read with the log of a copy kept
// beside it only where that copy is the record: every sector that reads of
// both alike, but for one the copy holds as zeros (the disk did not give it
// when the copy was made); a sector that reads and differs is another file.
TEST_F(RescueLogTest, ReadsARecordWithTheLogOfACopyKeptOnlyWhereTheCopyIsTheRecord) {
    const std::size_t middle = record_->find_first_not_of('\0', record_->size() / 2) / 512 * 512;
    std::set<int> ownEntries;
    for (int i = 0; i < kFiles - kLogged; ++i) {
        ownEntries.insert(i);
    }
    struct Kept {
        const char* what;
        // The copy kept, from the record's bytes.
        std::function<void(std::string& copy)> make;
        bool isTheRecord;
    };
    const Kept cases[] = {
        {"the record byte for byte", [](std::string&) {}, true},
        {"the record, zeros in a sector the disk gives now",
         [&](std::string& copy) { copy.replace(middle, 512, 512, '\0'); }, true},
        {"the record with one byte changed", [&](std::string& copy) { flip(copy, middle + 7); },
         false},
    };
    for (const Kept& kept : cases) {
        SCOPED_TRACE(kept.what);
        home_.emplace();
        put(*record_, *log_);
        fs::remove(logPath());
        std::string copy = *record_;
        kept.make(copy);
        const fs::path copyPath = folder() / (std::string(Journal::kLibraryName) + ".damaged.db");
        writeFile(copyPath, copy);
        writeFile(copyPath.string() + "-wal", *log_);
        // A sector of the copy the disk no longer gives (one that holds
        // more than zeros), away from the one that differs.
        RecordingDiskCalls calls;
        const off_t failing =
            static_cast<off_t>(record_->find_first_not_of('\0', middle + 4096) / 512 * 512);
        calls.failReads(copyPath, failing, failing + 512);

        const RecordRescue::Outcome outcome = RecordRescue(database(), &calls).run();
        ASSERT_TRUE(outcome.done) << outcome.message;
        EXPECT_GT(calls.readsFailed(), 0);
        EXPECT_EQ(outcome.sound, !kept.isTheRecord) << outcome.message;
        EXPECT_EQ(foundIn(folder()), kept.isTheRecord ? allEntries() : ownEntries)
            << outcome.message;
    }
}

// Random damage of the log, seeded, now and then of the record too: bits
// flipped, bytes written over, cuts. Each rescue ends in a new record, never
// "sound" with a log changed, that holds or names every entry SQLite's own
// reading of the damaged record finds (where its count is exact), and names
// only files it lost; or in the record left byte for byte.
TEST_F(RescueLogTest, EndsEachRandomDamageOfTheLogInAWholeRecordOrLeavesItAsItWas) {
    // Fewer under the sanitizers and the emulator, which are slower.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    const int runs = 8;
#else
    const int runs = std::string(KASTRA_PROGRAM_RUNNER).empty() ? 24 : 6;
#endif
    const std::size_t pageSize = bigEndian(*log_, 8);
    std::mt19937 random(20261215);
    // Drawn apart, so that the damage of each run stays as it was.
    std::mt19937 failing(20261217);
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        home_.emplace();
        std::string record = *record_;
        std::string log = *log_;
        RandomDamage damage(random);
        switch (run % 4) {
            case 0:
                damage.flipBits(log);
                break;
            case 1:
                damage.writeOver(log, 2 * pageSize);
                break;
            case 2:
                log.resize(damage.below(log.size()));
                break;
            default:
                damage.flipBits(log);
                damage.flipBits(record);
        }
        // Every third run the disk cannot read a run of sectors of the log
        // too, or of pages of the record: SQLite would read zeros there. In
        // another third it cannot read the sector over a frame's header: that
        // costs the entries of the frames it touches, not more.
        RecordingDiskCalls calls;
        std::string recordGiven = record;
        std::string logGiven = log;
        std::optional<std::set<int>> beforeSector;
        if (run % 3 == 2 && log.size() > kLogHeader + pageSize + kFrameHeader) {
            RandomDamage unreadable(failing);
            const auto [from, to] = unreadable.sectorsOver(
                log.size(), kLogHeader, kFrameHeader + pageSize, kFrameHeader, 512);
            put(record, log);
            const RecordRescue::Outcome outcome = RecordRescue(database()).run();
            if (outcome.done) {
                beforeSector = foundIn(folder());
            }
            home_.emplace();
            calls.failReads(logPath(), static_cast<off_t>(from), static_cast<off_t>(to));
            logGiven.replace(from, to - from, to - from, '\0');
        }
        if (run % 3 == 1) {
            RandomDamage unreadable(failing);
            const bool inLog = unreadable.below(3) != 0;
            std::string& given = inLog ? logGiven : recordGiven;
            if (!given.empty()) {
                const auto [from, to] = inLog ? unreadable.pieces(given.size(), 512, 16)
                                              : unreadable.pieces(given.size(), pageSize, 2);
                calls.failReads(inLog ? fs::path(logPath()) : database(), static_cast<off_t>(from),
                                static_cast<off_t>(to));
                given.replace(from, to - from, to - from, '\0');
            }
        }
        const std::set<int> bySqlite = readBySqlite(recordGiven, logGiven, false);
        put(record, log);
        const RecordRescue::Outcome outcome = RecordRescue(database(), &calls).run();
        const std::string said = outcome.report(database().string());
        if (!outcome.done) {
            // Never for what the disk does not give: the rest is read.
            EXPECT_EQ(said.find("cannot be read: "), std::string::npos) << said;
            EXPECT_EQ(readFile(database()), record) << said;
            EXPECT_EQ(readFile(logPath()), log) << said;
            EXPECT_EQ(std::distance(fs::directory_iterator(folder()), fs::directory_iterator()), 2)
                << said;
            continue;
        }
        if (log != *log_ || calls.readsFailed() != 0) {
            EXPECT_FALSE(outcome.sound) << said;
        }
        const std::set<int> found = foundIn(folder());
        if (beforeSector) {
            std::vector<int> lost;
            std::set_difference(beforeSector->begin(), beforeSector->end(), found.begin(),
                                found.end(), std::back_inserter(lost));
            EXPECT_LE(lost.size(), 3u) << "a sector over a frame's header costs more: " << said;
        }
        std::set<std::string> lostFiles;
        for (int i = 0; i < kFiles; ++i) {
            if (found.count(i) == 0) {
                lostFiles.insert(identities_[i].path);
            }
        }
        const std::set<std::string> named(outcome.lostFiles.begin(), outcome.lostFiles.end());
        EXPECT_EQ(named.size(), outcome.lostFiles.size()) << "a line twice: " << said;
        // A least is never of nothing listed: the list ends saying from
        // when on files may print again.
        EXPECT_TRUE(outcome.lost || (!outcome.lostFiles.empty() &&
                                     outcome.lostFiles.back().rfind("any file printed", 0) == 0 &&
                                     fs::exists(outcome.lostList)))
            << said;
        // Where it is a least, the files no entry kept holds, after their
        // heading: every lost entry's file in the folder; or why none can
        // be named (the folder's path did not read).
        std::vector<std::string> listed = outcome.lostFiles;
        takeUnvouched(listed);
        const std::string heading =
            listed.size() < outcome.lostFiles.size() ? outcome.lostFiles[listed.size()] : "";
        const bool unknown = std::any_of(named.begin(), named.end(), [](const std::string& line) {
            return line.rfind("no folder of the record is known: ", 0) == 0;
        });
        EXPECT_TRUE(!outcome.lost || heading.empty())
            << "an exact count names files no entry kept holds: " << said;
        for (const std::string& line : named) {
            EXPECT_TRUE(lostFiles.count(line) != 0 || line.rfind("device ", 0) == 0 ||
                        line.find(": which files cannot be told") != std::string::npos ||
                        (!outcome.lost && (line == outcome.lostFiles.back() || line == heading ||
                                           noneNamedWhy(line))))
                << line;
        }
        for (int i = 0; i < kFiles && !outcome.lost && !unknown; ++i) {
            EXPECT_TRUE(found.count(i) != 0 || named.count(identities_[i].path) != 0)
                << identities_[i].path << " is neither kept nor named: " << said;
        }
        // A lost entry is named by its file, or by its device and inode.
        const auto isNamed = [&](int i) {
            const std::string identity = "device " + std::to_string(identities_[i].device) +
                                         " inode " + std::to_string(identities_[i].inode);
            return named.count(identities_[i].path) != 0 ||
                   std::any_of(named.begin(), named.end(), [&](const std::string& line) {
                       return line == identity || line.rfind(identity + ",", 0) == 0;
                   });
        };
        // Or among those counted whose files cannot be told (their pages
        // and their index entries lost together, as a disk that cannot read
        // a frame's header loses them).
        std::int64_t untold = 0;
        for (const std::string& line : named) {
            if (line.find(": which files cannot be told") != std::string::npos) {
                untold += std::stoll(line);
            }
        }
        if (outcome.lost) {
            std::vector<int> unnamed;
            for (const int i : bySqlite) {
                if (found.count(i) == 0 && !isNamed(i)) {
                    unnamed.push_back(i);
                }
            }
            EXPECT_LE(static_cast<std::int64_t>(unnamed.size()), untold)
                << "entries SQLite reads are neither kept nor named, the first "
                << (unnamed.empty() ? -1 : unnamed.front()) << ": " << said;
        }
    }
}

}  // namespace
