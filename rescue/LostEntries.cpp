#include "rescue/LostEntries.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Value = SalvagedTable::Value;

// A row or claim's values at columns, as one key.
std::string keyOf(const std::vector<int>& columns, const std::function<Value(int)>& valueAt) {
    std::string key;
    for (const int column : columns) {
        const Value value = valueAt(column);
        key += static_cast<char>(value.type);
        key += std::to_string(value.integer) + ":" +
               std::string(reinterpret_cast<const char*>(&value.real), sizeof value.real) + ":" +
               std::to_string(value.bytes.size()) + ":" + value.bytes;
    }
    return key;
}

}  // namespace

LostEntries::LostEntries(const SalvagedTable& printed, const SalvagedTable::Claims& claims) {
    std::set<int> identity;
    for (const SalvagedTable::Index& index : printed.indexes) {
        if (index.full) {
            identity.insert(index.columns.begin(), index.columns.end());
            exact_ = exact_ || index.tree.whole;
        }
    }
    exact_ = exact_ || printed.whole;
    if (identity.empty()) {
        for (int i = 0; i < static_cast<int>(printed.stored.size()); ++i) {
            identity.insert(i);
        }
    }
    // Each entry named: the columns known of it and their values.
    std::vector<std::map<int, Value>> named;
    for (const auto& [rowid, claim] : claims) {
        named.push_back(claim);
        // Known by less than its identity (an index of it unread): the row
        // that was this rowid is the one to find.
        if (std::any_of(identity.begin(), identity.end(),
                        [&](int column) { return claim.count(column) == 0; })) {
            Value id;
            id.type = Value::Type::Integer;
            id.integer = rowid;
            named.back().emplace(SalvagedTable::kRowid, id);
        }
    }
    for (const SalvagedTable::Row& row : printed.rows) {
        // A row that does not fit its table (a device of text) names no entry
        // but the one its indexes name.
        const auto claim = claims.find(row.rowid);
        if (claim == claims.end() || (!printed.agrees(row, claim->second) && printed.fits(row))) {
            std::map<int, Value> own;
            for (const int column : identity) {
                own.emplace(column, printed.valueOf(row, column));
            }
            named.push_back(std::move(own));
        }
    }
    // The kept rows by the values of each set of columns an entry is known by.
    std::map<std::vector<int>, std::set<std::string>> found;
    const int device = printed.position("device");
    const int inode = printed.position("inode");
    const int folder = printed.position("folder");
    // The files the kept rows guard.
    const std::vector<int> file = {device, inode};
    std::set<std::string> guarded;
    for (const SalvagedTable::Row& row : printed.rows) {
        if (row.kept) {
            guarded.insert(keyOf(file, [&](int column) { return printed.valueOf(row, column); }));
        }
    }
    for (const auto& entry : named) {
        std::vector<int> columns;
        for (const auto& [column, value] : entry) {
            columns.push_back(column);
        }
        auto keys = found.find(columns);
        if (keys == found.end()) {
            keys = found.emplace(columns, std::set<std::string>{}).first;
            for (const SalvagedTable::Row& row : printed.rows) {
                if (row.kept) {
                    keys->second.insert(
                        keyOf(columns, [&](int column) { return printed.valueOf(row, column); }));
                }
            }
        }
        if (keys->second.count(keyOf(columns, [&](int column) { return entry.at(column); })) != 0) {
            continue;
        }
        const auto at = [&](int column) {
            const auto value = entry.find(column);
            return value != entry.end() ? value->second : Value{};
        };
        entries_.push_back(
            {at(device), at(inode), at(folder), guarded.count(keyOf(file, at)) != 0});
    }
}

std::vector<std::string> LostEntries::files(const SalvagedTable& folders) const {
    // The folders by id; the one that names no folder ("") is none.
    std::map<std::int64_t, std::string> paths;
    const int pathColumn = folders.position("path");
    if (pathColumn >= 0) {
        for (const SalvagedTable::Row& row : folders.rows) {
            const Value path = folders.valueOf(row, pathColumn);
            if (!path.bytes.empty() && (row.kept || paths.count(row.rowid) == 0)) {
                paths[row.rowid] = path.bytes;
            }
        }
    }
    // Each folder listed once: device and inode to the name.
    std::map<std::string, std::map<std::pair<std::uint64_t, std::uint64_t>, std::string>> listed;
    const auto filesOf = [&](const std::string& folder) -> const auto& {
        auto files = listed.find(folder);
        if (files != listed.end()) {
            return files->second;
        }
        auto& found = listed[folder];
        std::error_code error;
        for (fs::directory_iterator item(folder, error), end; !error && item != end;
             item.increment(error)) {
            // lstat() of the path, as the record's own looks at a file.
            struct stat seen {};
            if (::lstat(item->path().c_str(), &seen) == 0 && S_ISREG(seen.st_mode)) {
                found.emplace(std::make_pair(static_cast<std::uint64_t>(seen.st_dev),
                                             static_cast<std::uint64_t>(seen.st_ino)),
                              item->path().filename().string());
            }
        }
        return found;
    };
    std::vector<std::string> names;
    // Entries known by their row number alone (their identity's pages did not
    // read), by the folder that held their file: they are counted, so the
    // user must hear of them too, or the list would seem to be all.
    std::map<std::string, std::int64_t> untold;
    for (const Entry& entry : entries_) {
        if (entry.fileGuarded) {
            continue;  // it does not print again
        }
        const auto folder = entry.folder.type == Value::Type::Integer
                                ? paths.find(entry.folder.integer)
                                : paths.end();
        if (entry.device.type != Value::Type::Integer || entry.inode.type != Value::Type::Integer) {
            ++untold[folder != paths.end() ? folder->second : std::string()];
            continue;
        }
        const auto device = static_cast<std::uint64_t>(entry.device.integer);
        const auto inode = static_cast<std::uint64_t>(entry.inode.integer);
        const std::string identity =
            "device " + std::to_string(device) + " inode " + std::to_string(inode);
        // Its folder unknown: any folder of the record may hold it.
        std::string where;
        for (const auto& [id, path] : paths) {
            if (folder != paths.end() && folder->second != path) {
                continue;
            }
            const auto& files = filesOf(path);
            const auto file = files.find({device, inode});
            if (file != files.end()) {
                where = (fs::path(path) / file->second).string();
                break;
            }
        }
        names.push_back(!where.empty()          ? where
                        : folder != paths.end() ? identity + ", no longer in " + folder->second
                                                : identity);
    }
    std::sort(names.begin(), names.end());
    for (const auto& [folder, count] : untold) {
        names.push_back(std::to_string(count) + (count == 1 ? " entry" : " entries") +
                        (folder.empty() ? ", folder unknown" : " of " + folder) +
                        ": which files cannot be told (their device and inode did not read)");
    }
    return names;
}
