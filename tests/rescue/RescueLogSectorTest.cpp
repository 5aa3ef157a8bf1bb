// A sector of a record's log that the disk cannot read, over each frame's
// header in turn, on records as a host of the library leaves them when its
// process ends without closing (killed, a power cut): receipts printed
// through IRP4's calls on the record (its check, the flight, the entry), a
// few seconds apart, the log holding committed frames with frames of an
// earlier use of it past them, and its index (-shm) beside, or gone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "rescue/RecordRescue.h"
#include "support/LostFilesList.h"
#include "support/ReceiptFiles.h"
#include "support/ReceiptFolder.h"
#include "support/RecordCells.h"
#include "support/RecordingDiskCalls.h"

namespace {

using namespace receipt_test;
using Journal = PrintedFileJournal;

constexpr std::int64_t kClock = 1'800'000'000;
constexpr std::size_t kSector = 512;
constexpr std::size_t kLogHeader = 32;
constexpr std::size_t kFrameHeader = 24;
constexpr const char* kPrintedAfter = "any file printed at or after ";

// A record as its writer left it, and when each entry was recorded.
struct LeftRecord {
    std::vector<Journal::FileIdentity> files;
    std::vector<std::int64_t> recorded;
    std::string record;
    std::string log;
    std::string index;
    // The log's index as it was some frames before the log's end (its
    // writer's last sync of it before a power cut, say): of the log's last
    // use, telling fewer frames than it holds.
    std::string staleIndex;
    // The frames of the log's last use, then those of an earlier one.
    std::size_t frames = 0;
    std::size_t allFrames = 0;
    // A file beside the receipts printed, not printed yet, and a hidden one
    // (a file being written).
    std::string waiting;
    std::string hidden;
};

LeftRecord leave(const fs::path& folder, int receipts) {
    LeftRecord left;
    fs::create_directories(folder / "receipts");
    left.files = makeReceiptFiles(folder / "receipts", receipts);
    left.waiting = (folder / "receipts" / "waiting.txt").string();
    writeFile(left.waiting, "bon waiting\n");
    left.hidden = (folder / "receipts" / ".kastra-bon.tmp").string();
    writeFile(left.hidden, "bon");
    const fs::path record = folder / "state" / Journal::kLibraryName;
    fs::create_directories(record.parent_path());
    std::int64_t now = kClock;
    Journal journal(record, [&now] { return now; });
    std::vector<std::string> indexes;
    for (int i = 0; i < receipts; ++i) {
        if (i % 10 == 0) {
            indexes.push_back(readFile(record.string() + ".db-shm"));
        }
        now += 1 + i % 3;
        left.recorded.push_back(now);
        const Journal::FileIdentity& file = left.files.at(static_cast<std::size_t>(i));
        EXPECT_TRUE(journal.check()) << journal.lastError();
        EXPECT_TRUE(journal.beginFlight({file, {i, i, 1}, "SN1"})) << journal.lastError();
        EXPECT_TRUE(journal.markPrinted({file, {i + 1, i + 1, 1}, "", "SN1"}, true))
            << journal.lastError();
    }
    left.record = readFile(record.string() + ".db");
    left.log = readFile(record.string() + ".db-wal");
    left.index = readFile(record.string() + ".db-shm");
    const std::size_t frameSize = kFrameHeader + bigAt(left.log, 8, 4);
    left.allFrames = (left.log.size() - kLogHeader) / frameSize;
    while (left.frames < left.allFrames &&
           left.log.compare(kLogHeader + left.frames * frameSize + 8, 8, left.log, 16, 8) == 0) {
        ++left.frames;
    }
    // Of those the log's last use tells (its salts), the middle one.
    std::vector<std::string> ofLastUse;
    for (const std::string& index : indexes) {
        if (index.size() > 48 && index.compare(32, 8, left.log, 16, 8) == 0 &&
            index.compare(16, 4, left.index, 16, 4) != 0) {
            ofLastUse.push_back(index);
        }
    }
    left.staleIndex = ofLastUse.empty() ? "" : ofLastUse[ofLastUse.size() / 2];
    return left;
}

// "YYYY-MM-DD HH:MM:SS" in local time, as the list tells a time.
std::string shown(std::int64_t time) {
    const auto seconds = static_cast<std::time_t>(time);
    std::tm local{};
    char text[32] = {};
    EXPECT_NE(::localtime_r(&seconds, &local), nullptr);
    EXPECT_NE(std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local), 0u);
    return text;
}

class RescueLogSectorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        made_ = new TempFolder;
        small_ = new LeftRecord(leave(made_->make("600"), 600));
        large_ = new LeftRecord(leave(made_->make("2000"), 2000));
    }
    static void TearDownTestSuite() {
        delete small_;
        delete large_;
        delete made_;
        small_ = large_ = nullptr;
        made_ = nullptr;
    }

    fs::path database() const {
        return home_->root() / "state" / (std::string(Journal::kLibraryName) + ".db");
    }

    // Where frame `frame` of the log starts.
    static std::size_t frameAt(const LeftRecord& left, std::size_t frame) {
        return kLogHeader + frame * (kFrameHeader + bigAt(left.log, 8, 4));
    }
    // The sectors over frame `frame`'s header.
    static std::pair<std::size_t, std::size_t> headerOf(const LeftRecord& left, std::size_t frame) {
        const std::size_t at = frameAt(left, frame);
        return {at / kSector * kSector, (at + kFrameHeader + kSector - 1) / kSector * kSector};
    }

    // The record left, with `index` as its log's index or without one,
    // rescued with the bytes from..to of its log failing every read.
    RecordRescue::Outcome rescue(const LeftRecord& left, const std::string* index,
                                 const std::vector<std::pair<std::size_t, std::size_t>>& failing) {
        home_.emplace();
        fs::create_directories(database().parent_path());
        writeFile(database(), left.record);
        writeFile(database().string() + "-wal", left.log);
        if (index != nullptr) {
            writeFile(database().string() + "-shm", *index);
        }
        RecordingDiskCalls calls;
        for (const auto& [from, to] : failing) {
            calls.failReads(database().string() + "-wal", static_cast<off_t>(from),
                            static_cast<off_t>(to));
        }
        return RecordRescue(database(), &calls).run();
    }

    // Every entry the record held is kept, under its own path, or named: by
    // its file, or, where the count is a least, by the list's last line
    // (files printed at or after a time not later than its own). The count
    // is true: exact, or a least not above the entries lost. Which were lost.
    std::vector<std::size_t> judge(const LeftRecord& left, const RecordRescue::Outcome& outcome) {
        const std::string said = outcome.report(database().string());
        EXPECT_TRUE(outcome.done) << said;
        EXPECT_FALSE(outcome.sound) << said;
        if (!outcome.done) {
            return {};
        }
        Journal journal(database().parent_path() / Journal::kLibraryName);
        EXPECT_TRUE(journal.check()) << journal.lastError();
        std::vector<std::size_t> lost;
        for (std::size_t i = 0; i < left.files.size(); ++i) {
            const Journal::Lookup lookup = journal.findPrinted(left.files[i]);
            EXPECT_TRUE(lookup.read) << journal.lastError();
            if (!lookup.printed) {
                lost.push_back(i);
            } else {
                EXPECT_EQ(lookup.printed->file.path, left.files[i].path) << "its folder's path";
            }
        }
        const std::set<std::string> listed(outcome.lostFiles.begin(), outcome.lostFiles.end());
        std::string since;
        if (outcome.lost) {
            EXPECT_EQ(*outcome.lost, static_cast<std::int64_t>(lost.size())) << said;
        } else {
            const std::string least = "could not read at least ";
            const std::size_t count = said.find(least);
            EXPECT_NE(count, std::string::npos) << said;
            if (count != std::string::npos) {
                EXPECT_LE(std::stoll(said.substr(count + least.size())),
                          static_cast<std::int64_t>(lost.size()))
                    << said;
            }
            const std::string last = outcome.lostFiles.empty() ? "" : outcome.lostFiles.back();
            EXPECT_EQ(last.rfind(kPrintedAfter, 0), 0u) << said;
            since = last.substr(std::string(kPrintedAfter).size(), 19);
        }
        for (const std::size_t i : lost) {
            EXPECT_TRUE(listed.count(left.files[i].path) != 0 ||
                        (!since.empty() && since <= shown(left.recorded[i])))
                << left.files[i].path << " is neither kept nor named: " << said;
        }
        return lost;
    }

    static TempFolder* made_;
    static LeftRecord* small_;
    static LeftRecord* large_;
    std::optional<TempFolder> home_;
};

TempFolder* RescueLogSectorTest::made_ = nullptr;
LeftRecord* RescueLogSectorTest::small_ = nullptr;
LeftRecord* RescueLogSectorTest::large_ = nullptr;

// A bad sector over a committed frame's header costs what the frames it
// touches alone held, with the log's index and without it (a power cut may
// take it): every other entry kept, those lost counted and named.
TEST_F(RescueLogSectorTest, ABadSectorOverAFrameHeaderCostsOnlyWhatItsFramesAloneHeld) {
    struct Sweep {
        const char* what;
        const LeftRecord* left;
        const std::string* index;
        // Every so many frames of the log's last use.
        std::size_t every;
    };
    // Fewer under the sanitizers and the emulator, which are slower.
#if defined(__SANITIZE_ADDRESS__) || !defined(NDEBUG)
    const std::size_t sparser = 6;
#else
    const std::size_t sparser = std::string(KASTRA_PROGRAM_RUNNER).empty() ? 1 : 6;
#endif
    const Sweep sweeps[] = {
        {"600 receipts, the log's index beside", small_, &small_->index, 3},
        {"600 receipts, no index", small_, nullptr, 4},
        {"600 receipts, a stale index beside", small_, &small_->staleIndex, 5},
        {"2,000 receipts, the log's index beside", large_, &large_->index, 13},
        {"2,000 receipts, no index", large_, nullptr, 17},
    };
    for (const Sweep& sweep : sweeps) {
        SCOPED_TRACE(sweep.what);
        ASSERT_GT(sweep.left->frames, 100u);
        ASSERT_TRUE(sweep.index == nullptr || !sweep.index->empty());
        // Every so many, and the last (its commit's sector also holds the
        // end of the frame before).
        std::vector<std::size_t> frames;
        for (std::size_t frame = 0; frame < sweep.left->frames; frame += sweep.every * sparser) {
            frames.push_back(frame);
        }
        frames.push_back(sweep.left->frames - 1);
        for (const std::size_t frame : frames) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const std::size_t cost =
                judge(*sweep.left, rescue(*sweep.left, sweep.index, {headerOf(*sweep.left, frame)}))
                    .size();
            EXPECT_LE(cost, 3u) << "the entries of more than the frames it touches";
        }
    }
}

// The last entry's own frames lost (a sector of each): the table's leaf and
// the leaf of the index by device and inode. The other index names it and
// the count is exact; the bytes of the lost leaf of the index that read name
// its file, by path.
TEST_F(RescueLogSectorTest, AnEntryWhoseLeavesAreLostIsNamedByItsPath) {
    const LeftRecord& left = *small_;
    const std::size_t last = left.frames - 1;
    // Of the last transaction, the frame of the index's leaf: keys of three
    // values (device, inode, rowid).
    std::optional<std::size_t> leaf;
    for (std::size_t i = last; i-- > 0 && bigAt(left.log, frameAt(left, i) + 4, 4) == 0;) {
        const std::string page = left.log.substr(frameAt(left, i) + kFrameHeader,
                                                 frameAt(left, i + 1) - frameAt(left, i));
        std::size_t at = page[0] == 0x0A ? bigAt(page, 8, 2) : 0;
        if (at != 0) {
            varintAt(page, at);                                        // the payload's size
            leaf = bigAt(page, at, 1) == 4 ? std::optional(i) : leaf;  // its header: 3 types
        }
    }
    ASSERT_TRUE(leaf);
    // The last entry's own key on that leaf: where it lies on the page
    // depends on the inodes the files were given, and the sector lost there
    // is one of the leaf's cells that does not hold it.
    const std::size_t pageAt = frameAt(left, *leaf) + kFrameHeader;
    const std::string page = left.log.substr(pageAt, frameAt(left, *leaf + 1) - pageAt);
    std::optional<std::pair<std::size_t, std::size_t>> own;
    for (std::size_t cell = 0; cell < bigAt(page, 3, 2); ++cell) {
        std::size_t at = bigAt(page, 8 + 2 * cell, 2);
        const std::size_t start = at;
        const std::uint64_t payload = varintAt(page, at);
        const std::size_t record = at;
        const std::uint64_t header = varintAt(page, at);
        std::uint64_t type = 0;
        while (at < record + header) {
            type = varintAt(page, at);
        }
        // The rowid, the key's last value: an integer at the payload's end.
        const std::size_t width = type == 5 ? 6 : type == 6 ? 8 : static_cast<std::size_t>(type);
        if (type >= 1 && type <= 6 &&
            bigAt(page, record + payload - width, static_cast<int>(width)) == left.files.size()) {
            own = {pageAt + start, pageAt + record + payload};
        }
    }
    ASSERT_TRUE(own) << "the last entry's key is on the leaf";
    std::size_t end = frameAt(left, *leaf + 1) / kSector * kSector;
    while (end - kSector < own->second && end > own->first) {
        end -= kSector;
    }
    ASSERT_GE(end - kSector, pageAt + bigAt(page, 5, 2)) << "a sector of the leaf's cells";
    const std::size_t middle =
        (frameAt(left, last) + frameAt(left, last + 1)) / 2 / kSector * kSector;
    const RecordRescue::Outcome outcome =
        rescue(left, &left.index, {{middle, middle + kSector}, {end - kSector, end}});
    EXPECT_EQ(judge(left, outcome).size(), 1u);
    EXPECT_EQ(outcome.lost, std::optional<std::int64_t>(1)) << outcome.message;
}

// Frames past the log's last commit of an earlier use of it (their salts
// differ) held nothing committed: a sector of them costs nothing, and the
// count says so exactly.
TEST_F(RescueLogSectorTest, ABadSectorInFramesOfAnEarlierUseOfTheLogCostsNothing) {
    const LeftRecord& left = *small_;
    ASSERT_GT(left.allFrames, left.frames + 2);
    for (const std::size_t frame :
         {left.frames + 1, (left.frames + left.allFrames) / 2, left.allFrames - 1}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const RecordRescue::Outcome outcome = rescue(left, nullptr, {headerOf(left, frame)});
        EXPECT_EQ(judge(left, outcome).size(), 0u);
        EXPECT_EQ(outcome.lost, std::optional<std::int64_t>(0)) << outcome.message;
        EXPECT_TRUE(outcome.lostFiles.empty()) << outcome.report(database().string());
    }
}

// Where the count is a least (no index of the log: which page a lost frame
// held cannot be told; or the log's end lost), every file in the record's
// folders that no entry kept holds is named by path: the files of the
// entries lost, and one not printed yet; never a file an entry kept holds.
// An exact count names none of them.
TEST_F(RescueLogSectorTest, WhereTheCountIsALeastEveryFileNoEntryKeptHoldsIsNamedByPath) {
    const LeftRecord& left = *small_;
    const std::size_t last = left.frames - 1;
    struct Case {
        const char* what;
        const std::string* index;
        std::vector<std::pair<std::size_t, std::size_t>> failing;
        bool exact;
    };
    // A frame amid the log whose loss leaves the count a least: which page
    // it held cannot be told without the index, nor bounded by later frames.
    std::size_t amid = left.frames / 2;
    while (amid < last && rescue(left, nullptr, {headerOf(left, amid)}).lost) {
        ++amid;
    }
    ASSERT_LT(amid, last);
    const Case cases[] = {
        {"the log's last frame, no index", nullptr, {headerOf(left, last)}, false},
        {"a frame amid the log, no index", nullptr, {headerOf(left, amid)}, false},
        {"the log's end", nullptr, {{frameAt(left, last - 2), left.log.size()}}, false},
        {"a frame amid the log, its index beside",
         &left.index,
         {headerOf(left, left.frames / 2)},
         true},
        {"a frame of an earlier use of the log", nullptr, {headerOf(left, left.frames + 1)}, true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const RecordRescue::Outcome outcome = rescue(left, test.index, test.failing);
        const std::string said = outcome.report(database().string());
        const std::vector<std::size_t> lost = judge(left, outcome);
        ASSERT_EQ(outcome.lost.has_value(), test.exact) << said;
        const std::vector<std::string>& list = outcome.lostFiles;
        const auto heading = unvouchedHeading(list);
        const bool waiting = std::count(heading, list.end(), left.waiting) != 0;
        if (test.exact) {
            EXPECT_EQ(heading, list.end()) << said;
            EXPECT_FALSE(waiting) << said;
            continue;
        }
        EXPECT_TRUE(waiting) << said;
        std::set<std::string> listed(list.begin(), list.end());
        EXPECT_EQ(listed.count(left.hidden), 0u) << said;
        for (std::size_t i = 0; i < left.files.size(); ++i) {
            const bool isLost = std::count(lost.begin(), lost.end(), i) != 0;
            EXPECT_EQ(listed.count(left.files[i].path) != 0, isLost)
                << left.files[i].path << (isLost ? " lost, not named: " : " kept, named: ") << said;
        }
    }
}

}  // namespace
