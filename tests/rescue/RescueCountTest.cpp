// What the rescue counts as lost and where it says their files are, on a
// record the library made, its entries' files in three folders: one with a
// long path (its row overflows), the bulk folder the entries came from, and
// the application's scan folder.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "rescue/RecordRescue.h"
#include "support/ReceiptFolder.h"
#include "support/RecordCells.h"
#include "support/RecordFaults.h"

namespace {

using namespace receipt_test;
using Journal = PrintedFileJournal;

constexpr int kFiles = 300;
// A small page: the long folder path overflows its row.
constexpr std::size_t kPageSize = 1024;
constexpr std::int64_t kClock = 1'800'000'000;
// The entries with a note that overflows its row.
constexpr int kLongNotes[] = {1, 4};

// The rows of a query, each column as text (a blob as its bytes).
std::vector<std::vector<std::string>> query(const fs::path& database, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::vector<std::vector<std::string>> rows;
    EXPECT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    const char* tail = sql.c_str();
    while (*tail != '\0') {
        if (sqlite3_prepare_v2(db, tail, -1, &statement, &tail) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db) << ": " << sql;
            break;
        }
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* bytes = static_cast<const char*>(sqlite3_column_blob(statement, i));
                row.emplace_back(bytes != nullptr ? bytes : "",
                                 static_cast<std::size_t>(sqlite3_column_bytes(statement, i)));
            }
            rows.push_back(std::move(row));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// The pages of a b-tree of the database, in its order: of a type
// ("leaf", "internal", "overflow"), or all.
std::vector<std::int64_t> pagesOf(const fs::path& database, const std::string& tree,
                                  const std::string& type = "") {
    std::vector<std::int64_t> pages;
    for (const auto& row :
         query(database, "SELECT pageno FROM dbstat WHERE name = '" + tree + "'" +
                             (type.empty() ? "" : " AND pagetype = '" + type + "'") +
                             " ORDER BY path")) {
        pages.push_back(std::stoll(row.at(0)));
    }
    return pages;
}

// A page of the database changed in place.
void editPage(const fs::path& database, std::int64_t page,
              const std::function<void(std::string& bytes)>& edit) {
    std::string file = readFile(database);
    std::string bytes = file.substr(static_cast<std::size_t>(page - 1) * kPageSize, kPageSize);
    edit(bytes);
    file.replace(static_cast<std::size_t>(page - 1) * kPageSize, kPageSize, bytes);
    writeFile(database, file);
}

// Where the first value of the cell `cell` of an index leaf starts, and its
// serial type; cell -1 is the last.
std::pair<std::size_t, std::uint64_t> firstValueOf(const std::string& page, int cell) {
    const std::size_t count = bigAt(page, 3, 2);
    const std::size_t which = cell < 0 ? count - 1 : static_cast<std::size_t>(cell);
    std::size_t at = bigAt(page, 8 + 2 * which, 2);
    varintAt(page, at);  // the payload's size
    const std::size_t record = at;
    const std::uint64_t header = varintAt(page, at);
    const std::uint64_t serial = varintAt(page, at);
    return {record + header, serial};
}

// The integer values of each cell of an index page (its key, then its
// rowid), or of an interior table page (its rowid), in cell order.
std::vector<std::vector<std::int64_t>> keysOf(const std::string& page) {
    const auto type = static_cast<unsigned char>(page.at(0));
    const bool interior = type == 0x02 || type == 0x05;
    std::vector<std::vector<std::int64_t>> keys;
    for (std::size_t i = 0; i < bigAt(page, 3, 2); ++i) {
        std::size_t at = bigAt(page, (interior ? 12 : 8) + 2 * i, 2) + (interior ? 4 : 0);
        const std::uint64_t first = varintAt(page, at);
        if (type == 0x05) {
            keys.push_back({static_cast<std::int64_t>(first)});
            continue;
        }
        const std::size_t record = at;
        const std::uint64_t header = varintAt(page, at);
        std::size_t data = record + header;
        std::vector<std::int64_t> values;
        while (at < record + header) {
            static constexpr int kSizes[] = {0, 1, 2, 3, 4, 6, 8};
            const std::uint64_t serial = varintAt(page, at);
            EXPECT_TRUE(serial >= 1 && serial <= 6) << "an integer";
            const int size = kSizes[serial];
            auto value = static_cast<std::uint64_t>(bigAt(page, data, size));
            if ((value >> (size * 8 - 1)) != 0 && size < 8) {
                value |= ~std::uint64_t{0} << (size * 8);
            }
            values.push_back(static_cast<std::int64_t>(value));
            data += static_cast<std::size_t>(size);
        }
        keys.push_back(values);
    }
    return keys;
}

std::string pageOf(const fs::path& database, std::int64_t page) {
    return readFile(database).substr(static_cast<std::size_t>(page - 1) * kPageSize, kPageSize);
}

// The page of a b-tree's root swapped with another's.
void swapPages(const fs::path& database, std::int64_t a, std::int64_t b) {
    std::string file = readFile(database);
    const std::string first = file.substr(static_cast<std::size_t>(a - 1) * kPageSize, kPageSize);
    const std::string second = file.substr(static_cast<std::size_t>(b - 1) * kPageSize, kPageSize);
    file.replace(static_cast<std::size_t>(a - 1) * kPageSize, kPageSize, second);
    file.replace(static_cast<std::size_t>(b - 1) * kPageSize, kPageSize, first);
    writeFile(database, file);
}

// What a case should give: the entries kept, the count said ("6", "at least
// 6"), and the lost list line by line.
struct Expected {
    std::int64_t kept = 0;
    std::string lost;
    std::vector<std::string> files;
    // The new record holds every folder under its own path (and no other),
    // else these paths ("" for none), else nothing is checked.
    bool allFolders = true;
    std::set<std::string> folders{};
};

class RescueCountTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        made_ = new TempFolder;
        std::string longName = "long";
        for (int i = 0; i < 7; ++i) {
            longName += "/" + std::string(200, static_cast<char>('a' + i));
        }
        folders_ = {made_->make(longName), made_->make("bulk"), made_->make("scan")};
        ASSERT_GT(folders_[0].string().size(), kPageSize);
        const fs::path record = made_->make("made") / Journal::kLibraryName;
        {
            Journal journal(record, [] { return kClock; });
            ASSERT_TRUE(journal.check()) << journal.lastError();
            for (int i = 0; i < kFiles; ++i) {
                const fs::path file = pathOf(i);
                writeFile(file, "bon " + std::to_string(i) + "\n");
                std::string error;
                const auto identity = Journal::fingerprint(file, error);
                ASSERT_TRUE(identity) << error;
                identities_.push_back(*identity);
                const bool longNote = std::count(std::begin(kLongNotes), std::end(kLongNotes), i);
                ASSERT_TRUE(journal.markPrinted(
                    {*identity, {i, i, 1}, longNote ? std::string(3000, 'n') : "", "SN1"}))
                    << journal.lastError();
            }
        }
        // Its pages made small, each b-tree's root among the first pages.
        query(original(), "PRAGMA journal_mode = DELETE; PRAGMA page_size = " +
                              std::to_string(kPageSize) + "; VACUUM; PRAGMA journal_mode = WAL;");
        ASSERT_EQ(query(original(), "PRAGMA page_size").at(0).at(0), std::to_string(kPageSize));
        ASSERT_FALSE(fs::exists(original().string() + "-wal"));
    }
    static void TearDownTestSuite() {
        delete made_;
        made_ = nullptr;
        identities_.clear();
    }

    static fs::path original() {
        return made_->root() / "made" / (std::string(Journal::kLibraryName) + ".db");
    }
    // Entry i's file: in the long folder, the bulk one, the scan one in turn.
    static fs::path pathOf(int entry) {
        return folders_[static_cast<std::size_t>(entry % 3)] /
               ("bon" + std::to_string(entry) + ".txt");
    }
    static fs::path bulk() { return folders_[1]; }
    static fs::path scan() { return folders_[2]; }

    fs::path folder() const { return home_->root() / "state"; }
    fs::path database() const { return folder() / (std::string(Journal::kLibraryName) + ".db"); }

    void prepare() {
        fs::create_directories(folder());
        fs::copy_file(original(), database());
    }

    // The entries of an overwritten leaf of the entries' table (the child-th
    // of its root).
    std::set<int> damageLeaf(int child) {
        const LeafOf leaf = leafOf(database(), "printed", child);
        overwritePage(database(), leaf.page);
        std::set<int> lost;
        for (std::int64_t rowid = leaf.firstRowid; rowid <= leaf.lastRowid; ++rowid) {
            lost.insert(static_cast<int>(rowid - 1));
        }
        return lost;
    }

    static Expected lostOf(const std::set<int>& lost) {
        Expected expected{
            kFiles - static_cast<std::int64_t>(lost.size()), std::to_string(lost.size()), {}};
        for (const int i : lost) {
            expected.files.push_back(pathOf(i).string());
        }
        std::sort(expected.files.begin(), expected.files.end());
        return expected;
    }

    // The entries the new record finds, as the library looks.
    std::int64_t found() {
        Journal journal(folder() / Journal::kLibraryName, [] { return kClock; });
        EXPECT_TRUE(journal.check()) << journal.lastError();
        std::int64_t entries = 0;
        for (int i = 0; i < kFiles; ++i) {
            const Journal::Lookup lookup =
                journal.findPrinted(identities_[static_cast<std::size_t>(i)]);
            EXPECT_TRUE(lookup.read) << journal.lastError();
            if (lookup.printed) {
                ++entries;
            }
        }
        return entries;
    }

    static TempFolder* made_;
    static std::vector<fs::path> folders_;
    static std::vector<Journal::FileIdentity> identities_;
    std::optional<TempFolder> home_{std::in_place};
};

TempFolder* RescueCountTest::made_ = nullptr;
std::vector<fs::path> RescueCountTest::folders_;
std::vector<Journal::FileIdentity> RescueCountTest::identities_;

struct CountCase {
    const char* what;
    // Spoils the record (and may move files); what the rescue should say.
    std::function<Expected()> spoil;
};

}  // namespace

// Each damage: the entries kept (each found under its own path), the count
// said of those lost, and the list of their files, exactly.
TEST_F(RescueCountTest, CountsWhatWasLostAndNamesWhereItsFilesAre) {
    // Files moved by a case, moved back after it.
    std::vector<std::pair<fs::path, fs::path>> moved;
    // The bulk folder's path on the folders' page, its last byte made `last`.
    const auto endBulkWith = [&](char last) {
        editPage(database(), rootOf(database(), "folders"), [last](std::string& bytes) {
            const std::size_t at = bytes.find(bulk().string());
            ASSERT_NE(at, std::string::npos);
            bytes[at + bulk().string().size() - 1] = last;
        });
    };
    const CountCase cases[] = {
        {"a zeroed overflow page of the long folder's path, and a leaf of entries",
         [&] {
             const auto overflow = pagesOf(database(), "folders", "overflow");
             EXPECT_EQ(overflow.size(), 1u);
             editPage(database(), overflow.at(0),
                      [](std::string& bytes) { bytes.assign(kPageSize, '\0'); });
             return lostOf(damageLeaf(3));
         }},
        {"a folder's path its index tells otherwise, and a leaf of entries",
         [&] {
             endBulkWith('X');  // ".../bulX"
             return lostOf(damageLeaf(3));
         }},
        {"a NUL in a folder's path, the folders' index unreadable",
         [&] {
             endBulkWith('\0');
             damagePage(database(), "sqlite_autoindex_folders_1");
             // The bulk folder's entries kept as ones that name no folder.
             return Expected{kFiles, "0", {}, false, {folders_[0].string(), scan().string(), ""}};
         }},
        {"an index entry's device changed, still in order",
         [&] {
             const auto leaves = pagesOf(database(), "printed_by_identity", "leaf");
             editPage(database(), leaves.back(), [](std::string& bytes) {
                 const auto [at, serial] = firstValueOf(bytes, -1);
                 ASSERT_GE(serial, 1u);
                 ASSERT_LE(serial, 6u);
                 // A bit of its highest byte set: larger, of the same sign.
                 for (unsigned char bit = 0x40; bit != 0; bit >>= 1) {
                     if ((bytes[at] & bit) == 0) {
                         bytes[at] = static_cast<char>(bytes[at] | bit);
                         return;
                     }
                 }
                 FAIL() << "no bit to set";
             });
             return Expected{kFiles, "0", {}};
         }},
        {"an index entry's device changed, out of order",
         [&] {
             const auto leaves = pagesOf(database(), "printed_by_identity", "leaf");
             editPage(database(), leaves.front(), [](std::string& bytes) {
                 const auto [at, serial] = firstValueOf(bytes, 0);
                 ASSERT_GE(serial, 1u);
                 bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
             });
             return Expected{kFiles, "0", {}};
         }},
        {"the roots of the folders' index and of the entries' index by folder swapped",
         [&] {
             swapPages(database(), rootOf(database(), "sqlite_autoindex_folders_1"),
                       rootOf(database(), "printed_by_folder"));
             return Expected{kFiles, "0", {}};
         }},
        {"a record cut after its first pages, the entries' root naming pages beyond its end",
         [&] {
             // The schema and every root whole.
             const auto roots = query(database(),
                                      "SELECT max(pageno) FROM dbstat WHERE path = '/' OR name = "
                                      "'sqlite_schema'");
             const std::int64_t cut = std::stoll(roots.at(0).at(0));
             EXPECT_LT(cut, 15);
             const auto below = query(database(),
                                      "SELECT count(*), min(pageno) FROM dbstat WHERE name = "
                                      "'printed' AND path GLOB '/[0-9a-f][0-9a-f][0-9a-f]/'");
             EXPECT_GT(std::stoll(below.at(0).at(1)), cut);
             // What is left: the entries the roots of the indexes name (by
             // device and inode, or by folder alone), and the rowids that
             // divide the pages below the entries' root.
             std::map<std::int64_t, std::string> byIdentity;
             for (const auto& key :
                  keysOf(pageOf(database(), rootOf(database(), "printed_by_identity")))) {
                 // The long folder's row and index entry overflow beyond the cut.
                 const auto entry = static_cast<std::size_t>(key.at(2) - 1);
                 byIdentity[key.at(2)] =
                     entry % 3 != 0 ? pathOf(static_cast<int>(entry)).string()
                                    : "device " + std::to_string(identities_[entry].device) +
                                          " inode " + std::to_string(identities_[entry].inode);
             }
             std::map<std::int64_t, std::int64_t> byFolder;
             for (const auto& key :
                  keysOf(pageOf(database(), rootOf(database(), "printed_by_folder")))) {
                 if (byIdentity.count(key.at(1)) == 0) {
                     byFolder[key.at(1)] = key.at(0);
                 }
             }
             std::vector<std::int64_t> dividers;
             for (const auto& key : keysOf(pageOf(database(), rootOf(database(), "printed")))) {
                 dividers.push_back(key.at(0));
             }
             // Pages below the root none of those entries was on.
             std::int64_t pages = 0;
             for (std::size_t child = 0; child <= dividers.size(); ++child) {
                 const std::int64_t low = child == 0 ? 0 : dividers[child - 1];
                 const std::int64_t high = child < dividers.size() ? dividers[child] : INT64_MAX;
                 const auto within = [&](const auto& named) {
                     return std::any_of(named.begin(), named.end(), [&](const auto& entry) {
                         return entry.first > low && entry.first <= high;
                     });
                 };
                 pages += within(byIdentity) || within(byFolder) ? 0 : 1;
             }
             EXPECT_EQ(std::to_string(dividers.size() + 1), below.at(0).at(0));
             fs::resize_file(database(), static_cast<std::uintmax_t>(cut) * kPageSize);
             Expected expected{
                 0,
                 "at least " +
                     std::to_string(static_cast<std::int64_t>(byIdentity.size() + byFolder.size()) +
                                    pages),
                 {},
                 false};
             for (const auto& [rowid, path] : byIdentity) {
                 expected.files.push_back(path);
             }
             std::sort(expected.files.begin(), expected.files.end());
             std::map<std::string, int> untold;
             for (const auto& [rowid, id] : byFolder) {
                 // By folder, the unknown one ("") first.
                 ++untold[rowid % 3 != 1
                              ? pathOf(static_cast<int>(rowid - 1)).parent_path().string()
                              : ""];
             }
             for (const auto& [path, count] : untold) {
                 expected.files.push_back(
                     std::to_string(count) + (count == 1 ? " entry" : " entries") +
                     (path.empty() ? ", folder unknown" : " of " + path) +
                     ": which files cannot be told (their device and inode did not read)");
             }
             expected.files.push_back(std::to_string(pages) +
                                      " pages of entries did not read, each of one entry or "
                                      "more: which files cannot be told");
             // The count a least, every other file of the record's folders is
             // named: no entry kept holds it. Those of the long folder cannot
             // be, its path (on pages past the cut) unread.
             const std::set<std::string> named(expected.files.begin(), expected.files.end());
             std::vector<std::string> unvouched;
             for (const fs::path& folder : {bulk(), scan()}) {
                 for (const auto& item : fs::directory_iterator(folder)) {
                     if (named.count(item.path().string()) == 0) {
                         unvouched.push_back(item.path().string());
                     }
                 }
             }
             std::sort(unvouched.begin(), unvouched.end());
             expected.files.push_back(
                 "files in the record's folders that no entry kept holds: printed before the "
                 "damage, or not printed yet (keep a file that holds a sale not printed yet):");
             expected.files.insert(expected.files.end(), unvouched.begin(), unvouched.end());
             return expected;
         }},
        {"a lost entry's file moved into the scan folder",
         [&] {
             Expected expected = lostOf(damageLeaf(3));
             // A lost entry of the bulk folder.
             int entry = -1;
             for (int i = 0; i < kFiles && entry < 0; ++i) {
                 if (i % 3 == 1 && std::find(expected.files.begin(), expected.files.end(),
                                             pathOf(i).string()) != expected.files.end()) {
                     entry = i;
                 }
             }
             EXPECT_GE(entry, 0);
             const fs::path to = scan() / ("moved" + std::to_string(entry) + ".txt");
             fs::rename(pathOf(entry), to);
             moved.emplace_back(to, pathOf(entry));
             std::replace(expected.files.begin(), expected.files.end(), pathOf(entry).string(),
                          to.string());
             std::sort(expected.files.begin(), expected.files.end());
             return expected;
         }},
        // A misdirected write: the rows of the copy are those of the leaf
        // copied, kept once; the leaf written over is lost.
        {"a leaf of entries written over with a copy of another",
         [&] {
             const LeafOf copied = leafOf(database(), "printed", 2);
             const LeafOf over = leafOf(database(), "printed", 3);
             const std::string copy =
                 pageOf(database(), copied.page.offset / copied.page.pageSize + 1);
             editPage(database(), over.page.offset / over.page.pageSize + 1,
                      [&](std::string& bytes) { bytes = copy; });
             std::set<int> lost;
             for (std::int64_t rowid = over.firstRowid; rowid <= over.lastRowid; ++rowid) {
                 lost.insert(static_cast<int>(rowid - 1));
             }
             return lostOf(lost);
         }},
        {"the last overflow page of a note zeroed",
         [&] {
             const auto overflow = pagesOf(database(), "printed", "overflow");
             EXPECT_EQ(overflow.size(), 6u);  // three pages a note
             editPage(database(), overflow.at(2),
                      [](std::string& bytes) { bytes.assign(kPageSize, '\0'); });
             return lostOf({kLongNotes[0]});
         }},
        {"a note's overflow chain longer than the note",
         [&] {
             const auto overflow = pagesOf(database(), "printed", "overflow");
             // Its last page goes on to the first of the other note's chain.
             editPage(database(), overflow.at(5), [&](std::string& bytes) {
                 ASSERT_EQ(bigAt(bytes, 0, 4), 0u);
                 for (int i = 0; i < 4; ++i) {
                     bytes[static_cast<std::size_t>(i)] =
                         static_cast<char>(overflow.at(0) >> (24 - 8 * i));
                 }
             });
             return lostOf({kLongNotes[1]});
         }},
    };
    for (const CountCase& count : cases) {
        SCOPED_TRACE(count.what);
        home_.emplace();
        prepare();
        const Expected expected = count.spoil();
        const RecordRescue::Outcome outcome = RecordRescue(database()).run();
        const std::string said = outcome.report(database().string());
        ASSERT_TRUE(outcome.done) << said;
        EXPECT_NE(
            said.find(": kept " + std::to_string(expected.kept) + " entries, could not read " +
                      expected.lost + (expected.lost.rfind("at least", 0) == 0 ? " (" : ";")),
            std::string::npos)
            << said;
        EXPECT_EQ(outcome.lostFiles, expected.files) << said;
        std::set<std::string> paths;
        for (const auto& row : query(database(), "SELECT path FROM folders")) {
            paths.insert(row.at(0));
        }
        if (expected.allFolders) {
            EXPECT_EQ(paths, std::set<std::string>(
                                 {folders_[0].string(), bulk().string(), scan().string()}));
        } else if (!expected.folders.empty()) {
            EXPECT_EQ(paths, expected.folders);
        }
        EXPECT_EQ(found(), expected.kept) << said;
        // One row an entry.
        EXPECT_EQ(query(database(), "SELECT count(*) FROM printed").at(0).at(0),
                  std::to_string(expected.kept));
        for (const auto& [from, to] : moved) {
            fs::rename(from, to);
        }
        moved.clear();
    }
}

// A file written over and printed each time is one file with an entry each
// time: named once when they are lost (by its path; by its device and inode
// once it is gone), and guarded by the kept entry that holds it as it is.
// A kept row that no longer holds its file (its digest damaged) names it.
TEST_F(RescueCountTest, NamesEachFileOnceAndTheFileOfAKeptRowThatNoLongerHoldsIt) {
    const fs::path receipts = home_->root() / "receipts";
    fs::create_directories(receipts);
    const fs::path rewritten = receipts / "rewritten.txt";
    const fs::path twice = receipts / "twice.txt";
    const fs::path damaged = receipts / "damaged.txt";
    std::vector<fs::path> others;
    Journal::Digest damagedDigest{};
    {
        fs::create_directories(folder());
        Journal journal(folder() / Journal::kLibraryName, [] { return kClock; });
        ASSERT_TRUE(journal.check()) << journal.lastError();
        const auto print = [&](const fs::path& file, const std::string& bytes) {
            writeFile(file, bytes);
            std::string error;
            const auto identity = Journal::fingerprint(file, error);
            ASSERT_TRUE(identity) << error;
            ASSERT_TRUE(journal.markPrinted({*identity, {1, 1, 1}, "", "SN1"}))
                << journal.lastError();
            damagedDigest = identity->digest;
        };
        for (int k = 1; k <= 3; ++k) {
            print(rewritten, "bon " + std::string(static_cast<std::size_t>(k), 'x') + "\n");
        }
        for (int i = 0; i < 150; ++i) {
            others.push_back(receipts / ("bon" + std::to_string(i) + ".txt"));
            print(others.back(), "bon " + std::to_string(i) + "\n");
        }
        print(twice, "bon\n");
        print(twice, "bon written over\n");
        print(damaged, "bon damaged\n");
    }
    // The first leaf (the three entries of the file written over among its
    // rows) written over; the digest of the last entry damaged.
    const LeafOf leaf = leafOf(database(), "printed", 0);
    ASSERT_EQ(leaf.firstRowid, 1);
    ASSERT_GT(leaf.lastRowid, 3);
    overwritePage(database(), leaf.page);
    RecordCell(database(), std::string(damagedDigest.begin(), damagedDigest.end()))
        .editValues([](std::vector<RecordValue>& values) { values.at(5).bytes.at(0) ^= 1; });
    const std::string bytes = readFile(database());
    const std::int64_t entries = 3 + 150 + 2 + 1;
    const std::int64_t lost = leaf.lastRowid - leaf.firstRowid + 1;
    struct stat seen {};
    ASSERT_EQ(::lstat(rewritten.c_str(), &seen), 0);
    const std::string identity = "device " + std::to_string(seen.st_dev) + " inode " +
                                 std::to_string(seen.st_ino) + ", no longer in " +
                                 receipts.string();

    for (const bool gone : {false, true}) {
        SCOPED_TRACE(gone ? "the file written over gone" : "the file written over there");
        if (gone) {
            fs::remove_all(folder());
            fs::create_directories(folder());
            writeFile(database(), bytes);
            fs::remove(rewritten);
        }
        std::vector<std::string> expected = {damaged.string(),
                                             gone ? identity : rewritten.string()};
        for (std::int64_t rowid = 4; rowid <= leaf.lastRowid; ++rowid) {
            expected.push_back(others.at(static_cast<std::size_t>(rowid - 4)).string());
        }
        std::sort(expected.begin(), expected.end());
        const RecordRescue::Outcome outcome = RecordRescue(database()).run();
        const std::string said = outcome.report(database().string());
        ASSERT_TRUE(outcome.done) << said;
        // The entries of the leaf lost; the one whose file its row no longer
        // holds kept, and said apart.
        EXPECT_NE(
            said.find(": kept " + std::to_string(entries - lost) + " entries, could not read " +
                      std::to_string(lost) + "; 1 entry kept no longer matches its file"),
            std::string::npos)
            << said;
        EXPECT_EQ(outcome.lostFiles, expected) << said;
    }
}
