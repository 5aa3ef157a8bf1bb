#include "rescue/LostEntries.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "intake/PrintedFileJournal.h"

namespace {

namespace fs = std::filesystem;
using Value = SalvagedTable::Value;

// A row or claim's values at columns, as one key.
std::string keyOf(const std::vector<int>& columns, const std::function<Value(int)>& valueAt) {
    std::string key;
    for (const int column : columns) {
        key += SalvagedTable::keyOf(valueAt(column));
    }
    return key;
}

using FileId = std::pair<std::uint64_t, std::uint64_t>;

struct FileIdHash {
    std::size_t operator()(const FileId& id) const {
        return std::hash<std::uint64_t>{}(id.first * 0x9E3779B97F4A7C15ULL ^ id.second);
    }
};

// A file of a folder: its path, and what lstat() said of it.
struct FolderFile {
    std::string path;
    std::string folder;
    struct stat seen {};
};

// The files of the record's folders, each folder listed once when first
// asked for: by device and inode, the first path found.
class FolderFiles {
  public:
    void read(const std::string& folder) {
        if (!read_.insert(folder).second) {
            return;
        }
        std::error_code error;
        fs::directory_iterator item(folder, error);
        for (fs::directory_iterator end; !error && item != end; item.increment(error)) {
            // lstat() of the path, as the record's own looks at a file.
            struct stat seen {};
            if (::lstat(item->path().c_str(), &seen) == 0 && S_ISREG(seen.st_mode)) {
                files_.emplace(FileId{static_cast<std::uint64_t>(seen.st_dev),
                                      static_cast<std::uint64_t>(seen.st_ino)},
                               FolderFile{item->path().string(), folder, seen});
            }
        }
        if (!error) {
            whole_.insert(folder);
        }
    }
    // The folder was there and listed to its end.
    bool readWhole(const std::string& folder) const { return whole_.count(folder) != 0; }
    bool anyReadWhole() const { return !whole_.empty(); }
    const std::unordered_map<FileId, FolderFile, FileIdHash>& all() const { return files_; }
    const FolderFile* find(const FileId& id) const {
        const auto file = files_.find(id);
        return file != files_.end() ? &file->second : nullptr;
    }

  private:
    std::set<std::string> read_;
    std::set<std::string> whole_;
    std::unordered_map<FileId, FolderFile, FileIdHash> files_;
};

bool isInteger(const Value& value) {
    return value.type == Value::Type::Integer;
}

// The kept row holds the file, found by its device and inode, as it is: its
// size and time, and then its digest, as the record's own look compares
// them. A file that cannot be read now is not taken for another: the look
// would not print it either.
bool holds(const SalvagedTable& printed, const SalvagedTable::Row& row, const FolderFile& file) {
    const Value size = printed.valueOf(row, printed.position("size"));
    const Value modified = printed.valueOf(row, printed.position("modified"));
    const Value digest = printed.valueOf(row, printed.position("digest"));
    PrintedFileJournal::FileIdentity identity;
    identity.device = static_cast<std::uint64_t>(file.seen.st_dev);
    identity.inode = static_cast<std::uint64_t>(file.seen.st_ino);
    identity.size = size.integer;
    identity.modifiedNs = modified.integer;
    if (!isInteger(size) || !isInteger(modified) || digest.bytes.size() != identity.digest.size() ||
        !identity.unchangedAs(file.seen)) {
        return false;
    }
    std::copy(digest.bytes.begin(), digest.bytes.end(), identity.digest.begin());
    std::string error;
    const auto now = PrintedFileJournal::fingerprint(file.path, error);
    return !now || now->sameFile(identity);
}

// The time of the last entry kept, local, of those read from a version
// before `before` (see WriteAheadLog::Page); "" where none tells it. Told to
// the second: entries of the same second as it may be lost too.
std::string lastKept(const SalvagedTable& printed, std::size_t before) {
    const int recorded = printed.position("recorded");
    std::optional<std::int64_t> last;
    for (const SalvagedTable::Row& row : printed.rows) {
        const Value time = printed.valueOf(row, recorded);
        if (row.kept && row.version < before && isInteger(time) &&
            (!last || time.integer > *last)) {
            last = time.integer;
        }
    }
    const auto seconds = static_cast<std::time_t>(last.value_or(0));
    std::tm local{};
    char shown[64] = {};
    if (!last || ::localtime_r(&seconds, &local) == nullptr ||
        std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S %Z", &local) == 0) {
        return "";
    }
    return shown;
}

// "any file printed at or after <lastKept()>", of the entries kept from
// before `before`.
std::string printedAfter(const SalvagedTable& printed, std::size_t before) {
    const std::string shown = lastKept(printed, before);
    if (shown.empty()) {
        return "any file printed";
    }
    return "any file printed at or after " + shown + ", the time of the last entry kept" +
           (before != std::numeric_limits<std::size_t>::max() ? " from before the frames lost"
                                                              : "") +
           ",";
}

}  // namespace

LostEntries::LostEntries(const SalvagedTable& printed, const SalvagedTable::Claims& claims,
                         const SalvagedTable& folders, const LogEnd& logEnd,
                         const std::filesystem::path& record) {
    std::set<int> identity;
    for (const SalvagedTable::Index& index : printed.indexes) {
        if (index.full) {
            identity.insert(index.columns.begin(), index.columns.end());
            exact_ = exact_ || index.tree.whole;
        }
    }
    exact_ = (exact_ || printed.whole) && !logEnd.unread;
    if (identity.empty()) {
        for (int i = 0; i < static_cast<int>(printed.stored.size()); ++i) {
            identity.insert(i);
        }
    }
    // The rows kept under their own rowids.
    std::map<std::int64_t, const SalvagedTable::Row*> keptRows;
    for (const SalvagedTable::Row& row : printed.rows) {
        if (row.kept && !row.newRowid) {
            keptRows.emplace(row.rowid, &row);
        }
    }
    // Each entry named: the columns known of it and their values, its rowid,
    // and whether its kept row holds it in all values but one.
    struct Named {
        std::map<int, Value> values;
        std::int64_t rowid = 0;
        bool doubtful = false;
    };
    std::vector<Named> named;
    named.reserve(claims.size() + printed.rows.size());
    for (const auto& [rowid, claim] : claims) {
        named.push_back({claim, rowid, false});
        const auto row = keptRows.find(rowid);
        if (row != keptRows.end() && claim.size() > 1) {
            named.back().doubtful =
                std::count_if(claim.begin(), claim.end(), [&](const auto& column) {
                    return !(printed.valueOf(*row->second, column.first) == column.second);
                }) == 1;
        }
        // Known by less than its identity (an index of it unread): the row
        // that was this rowid is the one to find.
        if (std::any_of(identity.begin(), identity.end(),
                        [&](int column) { return claim.count(column) == 0; })) {
            Value id;
            id.type = Value::Type::Integer;
            id.integer = rowid;
            named.back().values.emplace(SalvagedTable::kRowid, id);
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
            named.push_back({std::move(own), row.rowid, false});
        }
    }
    // The entries only the log's unverified frames, or its committed frames
    // that did not read, name, each once: those the rows and indexes read do
    // not name already.
    std::vector<const SalvagedTable::Row*> unverified;
    for (const SalvagedTable::Row& row : logEnd.rows) {
        if (logEnd.unread) {
            unverified.push_back(&row);
        }
    }
    for (const SalvagedTable::Row& row : logEnd.lostRows) {
        if (!exact_) {
            unverified.push_back(&row);
        }
    }
    if (!unverified.empty()) {
        const std::vector<int> columns(identity.begin(), identity.end());
        std::set<std::string> seen;
        for (const Named& entry : named) {
            if (entry.values.size() == columns.size() &&
                entry.values.count(SalvagedTable::kRowid) == 0) {
                seen.insert(keyOf(columns, [&](int column) { return entry.values.at(column); }));
            }
        }
        for (const SalvagedTable::Row* read : unverified) {
            const SalvagedTable::Row& row = *read;
            if (printed.fits(row) &&
                seen.insert(
                        keyOf(columns, [&](int column) { return printed.valueOf(row, column); }))
                    .second) {
                std::map<int, Value> own;
                for (const int column : identity) {
                    own.emplace(column, printed.valueOf(row, column));
                }
                named.push_back({std::move(own), row.rowid, false});
            }
        }
    }
    // The kept rows by the values of each set of columns an entry is known by.
    std::map<std::vector<int>, std::set<std::string>> found;
    const auto keptBy = [&](const std::vector<int>& columns) -> const std::set<std::string>& {
        const auto [keys, made] = found.emplace(columns, std::set<std::string>{});
        if (made) {
            for (const SalvagedTable::Row& row : printed.rows) {
                if (row.kept) {
                    keys->second.insert(
                        keyOf(columns, [&](int column) { return printed.valueOf(row, column); }));
                }
            }
        }
        return keys->second;
    };
    const int device = printed.position("device");
    const int inode = printed.position("inode");
    const int folder = printed.position("folder");
    // The files the kept rows guard.
    const std::vector<int> file = {device, inode};
    const std::set<std::string>& guarded = keptBy(file);
    std::vector<Entry> candidates;
    for (const Named& entry : named) {
        std::vector<int> columns;
        for (const auto& [column, value] : entry.values) {
            columns.push_back(column);
        }
        if (keptBy(columns).count(
                keyOf(columns, [&](int column) { return entry.values.at(column); })) != 0) {
            continue;
        }
        const auto at = [&](int column) {
            const auto value = entry.values.find(column);
            return value != entry.values.end() ? value->second : Value{};
        };
        candidates.push_back({at(device), at(inode), at(folder), entry.rowid,
                              guarded.count(keyOf(file, at)) != 0, entry.doubtful});
    }

    // The folders by id; the one that names no folder ("") is none, and a
    // path with a NUL names none either.
    std::map<std::int64_t, std::string> paths;
    const int pathColumn = folders.position("path");
    if (pathColumn >= 0) {
        for (const SalvagedTable::Row& row : folders.rows) {
            const Value path = folders.valueOf(row, pathColumn);
            if (!path.bytes.empty() && folders.fits(row) &&
                (row.kept || paths.count(row.rowid) == 0)) {
                paths[row.rowid] = path.bytes;
            }
        }
    }
    const auto folderOf = [&](const Entry& entry) {
        return isInteger(entry.folder) ? paths.find(entry.folder.integer) : paths.end();
    };
    // Where each file is: first the entries' own folders, then, for those
    // not found there, every other folder of the record.
    FolderFiles files;
    const auto looked = [](const Entry& entry) {
        return (!entry.fileGuarded || entry.doubtful) && isInteger(entry.device) &&
               isInteger(entry.inode);
    };
    const auto idOf = [](const Entry& entry) {
        return FileId{static_cast<std::uint64_t>(entry.device.integer),
                      static_cast<std::uint64_t>(entry.inode.integer)};
    };
    bool elsewhere = false;
    for (const Entry& entry : candidates) {
        if (looked(entry)) {
            const auto own = folderOf(entry);
            if (own != paths.end()) {
                files.read(own->second);
            }
            elsewhere = elsewhere || files.find(idOf(entry)) == nullptr;
        }
    }
    // Where the count is a least, every file of the record's folders that
    // no kept row holds may be one of an entry not read: all are looked at.
    if (elsewhere || !exact_) {
        for (const auto& [id, path] : paths) {
            files.read(path);
        }
    }
    // The files of kept rows in their own folders, and every file a kept
    // row holds as it is, wherever (its folder unknown: where all were
    // read). One of the first that none holds as it is (its size, time or
    // digest, which no index keeps, no longer matches) prints again.
    std::set<FileId> keptFiles;
    std::set<FileId> held;
    for (const SalvagedTable::Row& row : printed.rows) {
        const Value at[] = {printed.valueOf(row, device), printed.valueOf(row, inode),
                            printed.valueOf(row, folder)};
        const auto own = isInteger(at[2]) ? paths.find(at[2].integer) : paths.end();
        if (!row.kept || !isInteger(at[0]) || !isInteger(at[1]) || (own == paths.end() && exact_)) {
            continue;
        }
        if (own != paths.end()) {
            files.read(own->second);
        }
        const FileId id{static_cast<std::uint64_t>(at[0].integer),
                        static_cast<std::uint64_t>(at[1].integer)};
        if (const FolderFile* there = files.find(id)) {
            if (held.count(id) == 0 && holds(printed, row, *there)) {
                held.insert(id);
            }
            if (own != paths.end()) {
                keptFiles.insert(id);
            }
        }
    }
    std::vector<std::string> changed;
    // The files listed by path.
    std::set<FileId> listed;
    for (const FileId& id : keptFiles) {
        if (held.count(id) == 0) {
            changed.push_back(files.find(id)->path);
            listed.insert(id);
        }
    }
    changed_ = static_cast<std::int64_t>(changed.size());
    entries_.reserve(candidates.size());
    for (Entry& entry : candidates) {
        // One of an entry's values damaged, in its row or in its index: the
        // index's lost where its file is there and no kept row holds it, and
        // where its folder could not be looked in (away, unknown): the file
        // may come back with it.
        const auto own = folderOf(entry);
        const bool folderSeen = own != paths.end() && files.readWhole(own->second);
        if (!entry.doubtful || (!entry.fileGuarded && looked(entry) &&
                                (files.find(idOf(entry)) != nullptr || !folderSeen))) {
            entries_.push_back(std::move(entry));
        }
    }

    if (!exact_) {
        // Each page that did not read held one entry or more: one no entry
        // known lost is of adds one.
        std::vector<std::int64_t> rowids;
        for (const Entry& entry : entries_) {
            rowids.push_back(entry.rowid);
        }
        std::sort(rowids.begin(), rowids.end());
        for (const auto& [low, high] : printed.unread) {
            auto from = low.known ? std::upper_bound(rowids.begin(), rowids.end(), low.rowid)
                                  : rowids.begin();
            if (from == rowids.end() || (high.known && *from > high.rowid)) {
                ++unreadPages_;
            }
        }
    }

    // Entries known by their row number alone (their identity's pages did not
    // read), by the folder that held their file: they are counted, so the
    // user must hear of them too, or the list would seem to be all.
    std::map<std::string, std::int64_t> untold;
    // Each file, or device and inode, once (a file written over and printed
    // each time was an entry each time): by it, its line.
    std::map<std::string, std::string> lines;
    for (const std::string& path : changed) {
        lines.emplace(path, path);
    }
    for (const Entry& entry : entries_) {
        if (entry.fileGuarded) {
            continue;  // it does not print again
        }
        const auto own = folderOf(entry);
        if (!isInteger(entry.device) || !isInteger(entry.inode)) {
            ++untold[own != paths.end() ? own->second : std::string()];
            continue;
        }
        const FileId id = idOf(entry);
        const std::string shown =
            "device " + std::to_string(id.first) + " inode " + std::to_string(id.second);
        const FolderFile* where = files.find(id);
        if (where != nullptr) {
            lines.emplace(where->path, where->path);
            listed.insert(id);
        } else {
            lines.emplace(shown,
                          own != paths.end() ? shown + ", no longer in " + own->second : shown);
        }
    }
    for (const auto& [by, line] : lines) {
        files_.push_back(line);
    }
    std::sort(files_.begin(), files_.end());
    for (const auto& [path, count] : untold) {
        files_.push_back(std::to_string(count) + (count == 1 ? " entry" : " entries") +
                         (path.empty() ? ", folder unknown" : " of " + path) +
                         ": which files cannot be told (their device and inode did not read)");
    }
    if (unreadPages_ > 0) {
        files_.push_back(std::to_string(unreadPages_) + (unreadPages_ == 1 ? " page" : " pages") +
                         " of entries did not read, each of one entry or more: which files "
                         "cannot be told");
    }
    const bool framesLost = logEnd.framesLost != 0 && !exact_;
    const std::size_t before =
        framesLost ? logEnd.firstLost : std::numeric_limits<std::size_t>::max();
    if (!exact_) {
        // Entries may be lost that nothing names: each file of the record's
        // folders that no kept row holds as it is, and that is not listed
        // already, is named, by path. Hidden files (the library's own files
        // being written) and the record's own files are none of them.
        std::set<std::string> recordFolders;
        std::error_code error;
        for (const auto& [id, path] : paths) {
            if (fs::equivalent(path, record.parent_path().empty() ? "." : record.parent_path(),
                               error)) {
                recordFolders.insert(path);
            }
        }
        const std::string recordName = record.stem().string() + ".";
        std::vector<std::string> unvouched;
        for (const auto& [id, there] : files.all()) {
            const std::string name = fs::path(there.path).filename().string();
            if (held.count(id) == 0 && listed.count(id) == 0 && name.rfind('.', 0) != 0 &&
                !(recordFolders.count(there.folder) != 0 && name.rfind(recordName, 0) == 0)) {
                unvouched.push_back(there.path);
            }
        }
        std::sort(unvouched.begin(), unvouched.end());
        // From when on they may have printed, where only the log lost entries.
        const std::string since =
            (logEnd.unread || framesLost) && unreadPages_ == 0 && untold.empty()
                ? lastKept(printed, before)
                : "";
        if (!unvouched.empty()) {
            files_.push_back(
                "files in the record's folders that no entry kept holds: printed " +
                (since.empty() ? std::string("before the damage") : "at or after " + since) +
                ", or not printed yet (keep a file that holds a sale not printed "
                "yet):");
            files_.insert(files_.end(), unvouched.begin(), unvouched.end());
        } else if (lines.empty()) {
            files_.push_back(
                paths.empty() ? "no folder of the record is known: which files may print again "
                                "cannot be named"
                : !files.anyReadWhole()
                    ? "no folder of the record could be read: which files may print again "
                      "cannot be named"
                    : "every file in the record's folders is held by an entry kept: the files of "
                      "the entries not read are not in them");
        }
    }
    // What the end of the log held is named by nothing: the files printed
    // at or after the last entry kept; nor what frames of it that did not
    // read alone held, where the count is a least: the files printed at or
    // after the last entry kept from before them. Nor is a least of nothing
    // listed left unsaid.
    if (logEnd.unread || framesLost || (!exact_ && files_.empty())) {
        std::string why;
        if (framesLost) {
            why = std::to_string(logEnd.framesLost) +
                  (logEnd.framesLost == 1 ? " committed frame" : " committed frames") +
                  " of the record's log did not read";
        }
        if (logEnd.unread) {
            why += (why.empty() ? "" : ", and ") +
                   std::string("the end of the record's log does not read");
        }
        files_.push_back(printedAfter(printed, before) + " may print again: " +
                         (why.empty() ? "which entries did not read cannot be told" : why));
    }
}
