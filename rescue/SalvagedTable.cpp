#include "rescue/SalvagedTable.h"

#include <algorithm>

SalvagedTable::Value SalvagedTable::valueOf(const Row& row, int column) const {
    if (column == rowidColumn || column == kRowid) {
        Value rowid;
        rowid.type = Value::Type::Integer;
        rowid.integer = row.rowid;
        return rowid;
    }
    return column >= 0 && static_cast<std::size_t>(column) < row.values.size()
               ? row.values[static_cast<std::size_t>(column)]
               : Value{};
}

int SalvagedTable::position(const std::string& column) const {
    const auto found = std::find(stored.begin(), stored.end(), column);
    return found == stored.end() ? kNone : static_cast<int>(found - stored.begin());
}

bool SalvagedTable::fits(const Row& row) const {
    if (row.values.size() != stored.size()) {
        return false;
    }
    for (std::size_t i = 0; i < row.values.size() && i < kinds.size(); ++i) {
        const Value::Type type = row.values[i].type;
        if (static_cast<int>(i) == rowidColumn ||
            (type == Value::Type::Null && kinds[i].nullable)) {
            continue;  // the rowid stands for the first
        }
        if (kinds[i].integer ? type != Value::Type::Integer
                             : type != Value::Type::Text && type != Value::Type::Blob) {
            return false;
        }
    }
    return true;
}

SalvagedTable::Claims SalvagedTable::claims() const {
    Claims claims;
    for (const Index& index : indexes) {
        if (!index.full) {
            continue;
        }
        for (const DatabasePages::Row& entry : index.tree.rows) {
            if (entry.values.size() != index.columns.size() + 1 ||
                entry.values.back().type != Value::Type::Integer) {
                continue;
            }
            Claim& claim = claims[entry.values.back().integer];
            for (std::size_t i = 0; i < index.columns.size(); ++i) {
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
            owner = agreeing != holders.end() ? agreeing : owner;
        }
        for (auto row = holders.begin(); row != holders.end(); ++row) {
            (*row)->newRowid = row != owner;
        }
    }
}
