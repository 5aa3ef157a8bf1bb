#pragma once

// The rows of an SQLite database read straight from its pages, for saving
// what a damaged one still holds: a tree is read from its root as far as its
// pages can be read, and the leaves of tables that no readable tree reaches
// (under a damaged root or interior page) are found by looking at every page.
// A page that does not read as a page of a b-tree is skipped with the rows on
// it; on one that does, each cell is read on its own, and one that does not
// read is skipped alone. SQLite's own reading is not used, so a write-ahead
// log beside the file is read only when handed in (readWith): its committed
// frames give their pages in place of the file's, and a page whose latest
// frames do not read is read in its last version that reads, told older
// (see Row). A file cut short gives the
// pages it still holds (and those of its log); a page of the file with bytes
// the disk did not give (see SalvagedFile) reads as no page at all, never as
// what the zeros in their place would make of it.
//
// No field of the header is believed alone: the page size (and the bytes
// reserved at a page's end) is the one under which the most pages read as
// pages of a b-tree, the header's on a tie; its other fields are not used.
// A tree's rows are of one shape (the number of values each holds): a page
// of another shape is another tree's, and a root that leads to none of its
// own shape is not believed (see table()).
//
// The file is untrusted: each page is read a bounded number of times
// (pagesRead() tells), whatever its pointers say: a page is tried once as a
// page of a table tree and once as one of an index tree, and once as an
// overflow page, so loops and shared pages end there; a tree that does not
// believe a page leaves it to be tried again by the next (the trees are few).
//
// A page of an index tree reads as one only where its keys are in order and
// between those its parent puts around it (SQLite's BINARY order, ascending,
// as the record's indexes are): a page of another index swapped in is not
// this one's. An overflow chain reads only as long as its payload needs, to
// its last page that points to none, and no page of it is all zeros (a page
// a damaged disk gave back zeroed): a chain shorter or longer, or pointing
// outside the file, loses its row.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rescue/UnreadBytes.h"
#include "rescue/WriteAheadLog.h"

class DatabasePages {
  public:
    // One value of a row, as the file keeps it.
    struct Value {
        enum class Type { Null, Integer, Real, Text, Blob } type = Type::Null;
        std::int64_t integer = 0;
        double real = 0;
        std::string bytes;  // text or blob

        bool operator==(const Value& other) const;
    };
    struct Row {
        std::int64_t rowid = 0;  // tables with a rowid only
        std::vector<Value> values;
        // The version of the log its page was read from (see
        // WriteAheadLog::Page; 0 the file's), and whether that page, or one
        // of its overflow pages, is older than the log's last commit.
        std::size_t version = 0;
        bool older = false;
    };
    // Where a page lies among the keys of its tree, from its parent's:
    // above low, up to high (an index's keys below it); unknown, unbounded.
    struct Bound {
        bool known = false;
        std::int64_t rowid = 0;  // a table's
        std::vector<Value> key;  // an index's
    };
    // What a tree gave.
    struct Tree {
        std::vector<Row> rows;
        // Every page of the tree read, every cell of them: no row is missing.
        bool whole = true;
        // The rowids (above first, up to second) of each page of a table tree
        // that a page read names and that is not in the file or does not read
        // as a page of the tree: each held one row or more.
        std::vector<std::pair<Bound, Bound>> unread;
    };
    // A leaf of a table tree, or a page of an index tree, no tree reached.
    struct Orphan {
        std::uint32_t page = 0;
        bool isTable = true;
        std::vector<Row> rows;
    };

    // Nothing (error says why) when the file is no SQLite database: shorter
    // than a header, or no page of it reads as a page of a b-tree. unread:
    // the bytes of the file the disk did not give.
    static std::optional<DatabasePages> open(const std::filesystem::path& file, std::string& error,
                                             UnreadBytes unread = {});

    // The committed pages of the database's write-ahead log read in place of
    // the file's (see WriteAheadLog), its size as the log's last commit says;
    // before any page is read. A page the log gives older leaves the tree
    // that reads it not whole, and its rows older.
    void readWith(WriteAheadLog log);
    std::uint32_t pageSize() const { return pageSize_; }
    // Page 1 of the file (not of a log) reads as a page of a b-tree.
    bool firstPageReads() const;

    // A table with a rowid, or an index (also a table without rowid): its
    // rows, rowid first for a table, the key's values in order for an index.
    // columns: the values each of its rows holds (0: any). A page whose rows
    // all hold others is another tree's: it is left out (the tree is not
    // whole), and a root that leads to no page of this shape is not believed
    // (nothing of it is read, its pages are left for their own tree).
    Tree table(std::uint32_t root, std::size_t columns = 0);
    Tree index(std::uint32_t root, std::size_t columns = 0);
    // Leaves of tables and pages of indexes that no tree read so far
    // reached, and that hold no free pages.
    std::vector<Orphan> orphans();
    // A page of a b-tree that no page read names as a child: the root of a
    // tree, or the top of what lies under a page that does not read. values:
    // those of the first row at or below it that reads (0: none reads);
    // empty: a leaf without cells (the root of an empty tree).
    struct Root {
        std::uint32_t page = 0;
        bool isTable = true;
        std::size_t values = 0;
        bool empty = false;
    };
    // Those no tree read so far reached, page 1 and free pages aside: where
    // the list of tables gives no root, the trees start there.
    std::vector<Root> roots();

    // The rows of `columns` values on a leaf of a table (or of an index: its
    // keys, then the rowid) given as its bytes (a page of a log's frame that
    // nothing vouches for), each cell read on its own. Where its header does not read as such a
    // leaf's (its first bytes lost), the cells are looked for at every offset: a cell's payload is
    // a record of exactly its size, so a stray match is rare, and these rows only ever name
    // entries, never keep them.
    std::vector<Row> leafRows(std::string_view bytes, std::size_t columns, bool isTable = true);

    // SQLite's order of two keys of an index, value by value.
    static int compareKeys(const std::vector<Value>& a, const std::vector<Value>& b);

    // Pages the file holds, and how many times one was read so far.
    std::uint32_t pages() const { return pages_; }
    std::uint64_t pagesRead() const { return pagesRead_; }

  private:
    DatabasePages(std::string bytes, std::uint32_t pageSize, std::uint32_t usable,
                  UnreadBytes unread);
    // The page's bytes; empty when there is no such page.
    std::string_view page(std::uint32_t number);
    void walk(std::uint32_t root, bool isTable, std::size_t columns, Tree& tree);
    // The rows of a page (for a table, a leaf's) into rows, the pages below
    // an interior one into children and the keys between them into
    // dividers (one fewer; unknown where a cell did not read); false when a
    // cell did not read.
    bool cells(std::uint32_t number, std::string_view bytes, bool isTable, std::vector<Row>& rows,
               std::vector<std::uint32_t>* children, std::vector<Bound>* dividers = nullptr);
    // Keeps of the rows from `first` on (an index page's keys) the most that
    // are in order and between low and high; false when any is left out.
    static bool keepInOrder(std::vector<Row>& rows, std::size_t first, const Bound& low,
                            const Bound& high);
    // A cell's payload of `size` bytes starting at `at` of the page, `local`
    // of them there, with its overflow pages; nothing when they do not read.
    std::optional<std::string> payload(std::string_view page, std::size_t at, std::size_t local,
                                       std::uint64_t size);
    void markFree();

    std::string bytes_;
    UnreadBytes unread_;
    std::optional<WriteAheadLog> log_;
    // What an unreadable page (of the log, or of the file where the disk did
    // not give it) reads as: no page of a tree.
    std::string zeros_;
    std::uint32_t pageSize_;
    std::uint32_t usable_;
    std::uint32_t pages_;
    std::uint64_t pagesRead_ = 0;
    // By page number: reached by a tree (or free), tried as a page of a
    // table tree, of an index tree, read as an overflow page.
    std::vector<bool> reached_;
    std::vector<bool> triedAsTable_;
    std::vector<bool> triedAsIndex_;
    std::vector<bool> readAsOverflow_;
    // By page number, as it was last read: its version, and whether it is
    // older (see Row); an older overflow page read since payloadOlder_ was
    // cleared.
    std::vector<std::size_t> version_;
    std::vector<bool> older_;
    bool payloadOlder_ = false;
};
