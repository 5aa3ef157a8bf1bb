#pragma once

// A table of a damaged database as its schema tells, what was read of it
// and of its indexes (see DatabasePages), and what the rescue made of each
// row (see RecordRescue).

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "rescue/DatabasePages.h"

struct SalvagedTable {
    using Value = DatabasePages::Value;

    // An index of the table, and what was read of it.
    struct Index {
        std::string name;
        std::uint32_t root = 0;
        // The table's columns it keeps (their positions), then the rowid.
        std::vector<int> columns;
        // Over every row of the table, by columns alone.
        bool full = false;
        DatabasePages::Tree tree;
    };

    // A row as read, and what became of it.
    struct Row {
        std::int64_t rowid = 0;  // as the damaged database gave it
        std::vector<Value> values;
        // Another row holds its rowid: it is kept under a new one.
        bool newRowid = false;
        bool kept = false;
        // Where it was read from (see DatabasePages::Row).
        std::size_t version = 0;
        bool older = false;

        static Row of(DatabasePages::Row&& read) {
            return {read.rowid, std::move(read.values), false, false, read.version, read.older};
        }
    };

    // What the readable indexes over every row say of the rows: by rowid,
    // the values of the columns they keep.
    using Claim = std::map<int, Value>;
    using Claims = std::map<std::int64_t, Claim>;

    // A column's position that stands for the rowid, and for none.
    static constexpr int kRowid = -1;
    static constexpr int kNone = -2;

    std::string name;
    std::uint32_t root = 0;
    std::string sql;
    bool withoutRowid = false;
    // Its columns in the order a row keeps them on the disk.
    std::vector<std::string> stored;
    // What each column of stored takes, by the record's schema: an integer,
    // or text or a blob (text where it is declared so); null too where it
    // may be.
    struct Kind {
        bool integer = false;
        bool nullable = true;
        bool text = false;
    };
    std::vector<Kind> kinds;
    // The position of the column that is the rowid (INTEGER PRIMARY KEY), if any.
    int rowidColumn = kNone;
    std::vector<Index> indexes;
    // What was read of it, in the order read.
    std::vector<Row> rows;
    // Every page of its tree read, every cell of them.
    bool whole = true;
    // The rowids of its tree's pages that did not read (see DatabasePages).
    std::vector<std::pair<DatabasePages::Bound, DatabasePages::Bound>> unread;

    // A value as bytes that tell it apart from any other, to be joined into
    // keys.
    static std::string keyOf(const Value& value);
    // A row's value of the column at `column` (kRowid: its rowid); null
    // when the row has none there.
    Value valueOf(const Row& row, int column) const;
    // Where the column is among stored, or kNone.
    int position(const std::string& column) const;
    // A row may be kept as it reads: each value of its column's kind (another,
    // a device read as text, does not fit, whatever the column would take),
    // and no path or file name of it holding a NUL, which none can.
    bool fits(const Row& row) const;
    // Each value of the kind of its column at `columns` (none: the table's
    // own, in order; kRowid: an integer; the column that is the rowid, any):
    // strict, text and blobs told apart
    // as the schema declares them (the library writes each so), else as
    // fits() takes them.
    bool ofKinds(const std::vector<Value>& values, const std::vector<int>& columns,
                 bool strict) const;
    // What its readable full indexes say of each rowid. An entry that does
    // not fit (a value of a kind no row read holds in its column, no rowid)
    // is another tree's: it is left out, and its index is not whole.
    Claims claims();
    bool agrees(const Row& row, const Claim& claim) const;
    // The readable indexes believed over the rows (after giveRowids()): a
    // rowid they name that no row holds gets a row made of what they keep
    // (the rest null: kept only where its table takes that), and a row they
    // contradict takes their values, unless `stands` says the row's hold.
    void takeClaims(const Claims& claims,
                    const std::function<bool(const Row& row, const Claim& claim)>& stands);
    // Each rowid goes to one row: the one its indexes agree with, else the
    // first read; any other row of that rowid is to get a new one. A row
    // read again as it was (its rowid and every value) is left out: it is
    // the same entry, kept once.
    void giveRowids(const Claims& claims);
};
