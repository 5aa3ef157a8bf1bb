#pragma once

// The trees of a damaged record of printed files found by the shapes of their
// pages, where its list of tables gives no root (page 1 does not read, or
// none of its rows): the record's schema is known (SalvagedTable), so each
// page of a b-tree that no page names as a child (DatabasePages::roots())
// is read as a tree and given to the one tree of the record it fits:
//
//  - its kind of page (a table with a rowid, or an index: also a table
//    without rowid) and the number of values of its rows;
//  - then the kinds of those values, by the schema (an integer, or text or
//    a blob, null where it may be): those most of its rows fit (a tree none
//    of whose rows fit is none of the record's);
//  - then, among indexes still alike (the folders' paths and the entries'
//    printers are both a blob and a rowid), the one whose table's rows hold
//    the most of its entries (the row of the entry's rowid holds its key):
//    the tables' pages are read first; then the one whose table's rows
//    contradict the fewest (a row of the entry's rowid holds another key),
//    for a table whose rows did not read;
//  - then text told from blobs as the schema declares them (the library
//    writes each so): an index of blobs is not the table of settings, keyed
//    by text, whose entries no table's rows hold.
//
// A page two trees fit alike is given to neither (its rows are lost, not put
// into another table). The list of tables' own pages (under page 1) have its
// rows' shape: they are read as its own and dropped, never a table of the
// record. A tree taken from one root is read whole as from a root the list
// named; one taken from several (a page above them did not read) or from
// none is not whole, and its rows missing are counted as of a page that did
// not read. Empty roots (a leaf without cells) are those of the trees left
// without one only where they are as many: each is then empty.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "rescue/DatabasePages.h"
#include "rescue/SalvagedTable.h"

class TreesByShape {
  public:
    // tables: the record's, with their indexes, none of them read yet.
    explicit TreesByShape(std::vector<SalvagedTable>& tables);

    // Reads each tree from the roots found; whether a row of the record's
    // tables (one that fits its table, not an index's entry) was found.
    bool read(DatabasePages& pages);

  private:
    // A tree of the record that a root may be: a table (index null) or an
    // index of it.
    struct Target {
        SalvagedTable* table = nullptr;
        SalvagedTable::Index* index = nullptr;
        bool isTable = true;  // its pages are those of a table with a rowid
        std::size_t values = 0;
        int roots = 0;
    };

    // The tree of the record the root read as `rows` is, or none.
    Target* treeOf(const DatabasePages::Root& root, const std::vector<DatabasePages::Row>& rows);
    // The rows of `rows` that fit the tree: of its kinds (strict: text and
    // blobs told apart), or held by its table's rows (an index's entry: the
    // row of its rowid holds its key; orNone: or no row read has its rowid,
    // and every row of a table).
    std::size_t fitting(const Target& tree, const std::vector<DatabasePages::Row>& rows,
                        bool strict) const;
    std::size_t held(const Target& tree, const std::vector<DatabasePages::Row>& rows,
                     bool orNone) const;
    void take(Target& tree, std::uint32_t root, DatabasePages::Tree read);
    // A tree no root was found for: not whole, which of its rows are missing
    // not known.
    static void missing(Target& tree);

    // The list of tables itself: its rows are dropped.
    SalvagedTable schema_;
    std::vector<Target> trees_;
    // The rows of each table read, by rowid, once its pages are read.
    std::map<const SalvagedTable*, std::map<std::int64_t, const SalvagedTable::Row*>> byRowid_;
};
