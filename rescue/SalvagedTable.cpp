/*
 * Rebuilds a damaged table's rows from what its indexes say of them. claims() gathers each rowid's
 * column values from the full indexes, leaving out entries whose kinds no read row holds.
 * giveRowids() gives each rowid to one row, preferring one the claim agrees with, and marks the
 * others for new rowids. takeClaims(), which needs those marks, makes rows for claimed rowids that
 * no row holds and overwrites rows that disagree, unless the caller's check keeps them.
 */
#include "rescue/SalvagedTable.h"

#include <algorithm>
#include <set>
#include <utility>

namespace {

// The columns that hold a path or a file's name.
constexpr std::pair<const char*, const char*> kPaths[] = {
    {"folders", "path"},
    {"printed", "name"},
    {"flights", "path"},
};

}  // namespace

SalvagedTable::Value SalvagedTable::valueOf(const Row& row, int column) const {
    // A column that is the rowid is answered from row.rowid, whatever values holds at that
    // position.
    if (column == rowidColumn || column == kRowid) {
        Value rowid;
        rowid.type = Value::Type::Integer;
        rowid.integer = row.rowid;
        return rowid;
    }
    // A negative position (kNone among them) or one past the row's values gives a default Value,
    // null as the header has it.
    return column >= 0 && static_cast<std::size_t>(column) < row.values.size()
               ? row.values[static_cast<std::size_t>(column)]
               : Value{};
}

int SalvagedTable::position(const std::string& column) const {
    const auto found = std::find(stored.begin(), stored.end(), column);
    return found == stored.end() ? kNone : static_cast<int>(found - stored.begin());
}

bool SalvagedTable::ofKinds(const std::vector<Value>& values, const std::vector<int>& columns,
                            bool strict) const {
    using Type = Value::Type;
    // With columns given, values past them go unchecked; with none, each value is checked against
    // the column at its own position.
    for (std::size_t i = 0; i < values.size() && (columns.empty() || i < columns.size()); ++i) {
        const int column = columns.empty() ? static_cast<int>(i) : columns[i];
        const Type type = values[i].type;
        if (column == kRowid) {
            if (type != Type::Integer) {
                return false;
            }
            continue;
        }
        // These pass unchecked: the rowid column, unknown positions, and a null where the column
        // allows it. A null anywhere else fails below, since it is neither integer, text nor blob.
        if (column == rowidColumn || column < 0 ||
            static_cast<std::size_t>(column) >= kinds.size() ||
            (type == Type::Null && kinds[static_cast<std::size_t>(column)].nullable)) {
            continue;  // the rowid stands for the first
        }
        const Kind& kind = kinds[static_cast<std::size_t>(column)];
        // An integer column takes integers only, so a real fails. Strict takes exactly the
        // declared text or blob; non-strict takes either.
        if (kind.integer ? type != Type::Integer
            : strict     ? type != (kind.text ? Type::Text : Type::Blob)
                         : type != Type::Text && type != Type::Blob) {
            return false;
        }
    }
    return true;
}

bool SalvagedTable::fits(const Row& row) const {
    if (row.values.size() != stored.size()) {
        return false;
    }
    if (!ofKinds(row.values, {}, false)) {
        return false;
    }
    // Only tables named in kPaths with that column among stored: one NUL in its bytes rejects the
    // row.
    return std::none_of(std::begin(kPaths), std::end(kPaths), [&](const auto& path) {
        return name == path.first && position(path.second) >= 0 &&
               valueOf(row, position(path.second)).bytes.find('\0') != std::string::npos;
    });
}

SalvagedTable::Claims SalvagedTable::claims() {
    // The kinds of value (null, number, text, blob) the rows read hold in
    // each column: an index entry of other kinds is another tree's, on a
    // page swapped in.
    const auto kind = [](const Value& value) {
        // Reals count as integers here, so a real in an index entry matches a column whose rows
        // hold integers.
        return value.type == Value::Type::Real ? Value::Type::Integer : value.type;
    };
    std::map<int, std::set<Value::Type>> held;
    for (const Row& row : rows) {
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            // Keys run from 0 to the widest row's last position; a column no row reaches has no
            // set and takes any kind below.
            held[static_cast<int>(i)].insert(kind(row.values[i]));
        }
    }
    const auto fitsColumn = [&](int column, const Value& value) {
        const auto found = held.find(column);
        return found == held.end() || found->second.count(kind(value)) != 0;
    };
    Claims claims;
    for (Index& index : indexes) {
        if (!index.full) {
            continue;
        }
        for (const DatabasePages::Row& entry : index.tree.rows) {
            // One value per indexed column, then an integer rowid: an index over columns {1,3}
            // needs three values, the third an integer.
            bool fits = entry.values.size() == index.columns.size() + 1 &&
                        entry.values.back().type == Value::Type::Integer;
            for (std::size_t i = 0; fits && i < index.columns.size(); ++i) {
                fits = fitsColumn(index.columns[i], entry.values[i]);
            }
            if (!fits) {
                // One entry that does not fit makes the index not whole, while its other entries
                // still make claims.
                index.tree.whole = false;
                continue;
            }
            Claim& claim = claims[entry.values.back().integer];
            for (std::size_t i = 0; i < index.columns.size(); ++i) {
                // emplace keeps the first value, so where two indexes keep one column, the index
                // listed first wins for that rowid.
                claim.emplace(index.columns[i], entry.values[i]);
            }
        }
    }
    return claims;
}

bool SalvagedTable::agrees(const Row& row, const Claim& claim) const {
    return std::all_of(claim.begin(), claim.end(), [&](const auto& column) {
        return valueOf(row, column.first) == column.second;
    });
}

void SalvagedTable::giveRowids(const Claims& claims) {
    std::map<std::int64_t, std::vector<Row*>> byRowid;
    for (Row& row : rows) {
        byRowid[row.rowid].push_back(&row);
    }
    for (auto& [rowid, holders] : byRowid) {
        const auto claim = claims.find(rowid);
        auto owner = holders.begin();
        if (claim != claims.end()) {
            const auto agreeing = std::find_if(holders.begin(), holders.end(), [&](Row* row) {
                return agrees(*row, claim->second);
            });
            // With no claim, or none agreeing, the first row read keeps the rowid. Rows A and B of
            // rowid 7, claim agreeing with B alone: B keeps 7, A gets newRowid.
            owner = agreeing != holders.end() ? agreeing : owner;
        }
        for (auto row = holders.begin(); row != holders.end(); ++row) {
            (*row)->newRowid = row != owner;
        }
    }
}

void SalvagedTable::takeClaims(
    const Claims& claims, const std::function<bool(const Row& row, const Claim& claim)>& stands) {
    std::map<std::int64_t, Row*> owners;
    for (Row& row : rows) {
        if (!row.newRowid) {
            owners.emplace(row.rowid, &row);
        }
    }
    // The claim's values in the row's columns (the rowid is the row's own).
    const auto take = [&](Row& row, const Claim& claim) {
        for (const auto& [column, value] : claim) {
            if (column >= 0 && column != rowidColumn) {
                row.values[static_cast<std::size_t>(column)] = value;
            }
        }
    };
    // New rows join rows only after the loop: appending could move rows and leave the pointers in
    // owners dangling.
    std::vector<Row> made;
    for (const auto& [rowid, claim] : claims) {
        const auto owner = owners.find(rowid);
        if (owner == owners.end()) {
            Row row;
            row.rowid = rowid;
            // The made row starts with one null value per stored column; columns no index keeps
            // stay null.
            row.values.resize(stored.size());
            take(row, claim);
            made.push_back(std::move(row));
            continue;
        }
        Row& row = *owner->second;
        // The size check keeps take() within values, so a row of another width stays as read.
        if (!agrees(row, claim) && row.values.size() == stored.size() && !stands(row, claim)) {
            take(row, claim);
        }
    }
    rows.insert(rows.end(), std::make_move_iterator(made.begin()),
                std::make_move_iterator(made.end()));
}
