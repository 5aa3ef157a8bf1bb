#pragma once

// The entries (rows of `printed`) of a damaged record of printed files that
// the record rescued from it does not find (see RecordRescue), and where
// their files are, for the user to take them out of the folders they would
// print from again.
//
// Lost: an entry the damaged record names, by a row or by a readable index
// over all of them, that no row kept holds by the same identity, the values
// its indexes keep (device and inode, folder); a row whose indexes say
// otherwise names an entry of its own. An index entry that the kept row of
// its rowid holds in all values but one is that row's entry, one of the two
// damaged: it is lost only where its file is found and no kept row holds
// its device and inode (else the index is what was damaged). Pages of the
// table that a page read names and that did not read each held one entry
// or more: those of them no entry known lost was on are counted too.
//
// Each file is looked for in its own folder first, then in every folder
// of the record: each folder is listed once, into one index by device and
// inode, so the cost is linear in the files of the folders and the entries.
//
// A kept row whose file is there in its folder but differs from it in size,
// time or digest (no index keeps them: damage there cannot be told from
// the row, nor from a file written again since) lets that file print again:
// it is listed and counted apart from the entries lost, unless another kept
// row holds the file as it is. A file's digest is read only where its size
// and time match the row's.
//
// A log whose end does not read may have held entries nothing read names:
// the count is a least. The rows its unverified frames still hold (see
// WriteAheadLog::unverified()) name entries, lost where no kept row holds
// them; the list then also says from when on printed files may print again.
// So do committed frames of it that did not read, where the count is not
// exact (their pages were read in an older version, see WriteAheadLog): the
// rows their bytes still hold (WriteAheadLog::lost()) name entries, and the
// list says that files printed at or after the last entry kept from before
// the first of them may print again. Wherever the count is a least, the
// files of the record's folders that no kept row holds are named too: they
// are where the files of entries nothing names are (printed files stay in
// their folder on record), with the files not printed yet.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "rescue/SalvagedTable.h"

class LostEntries {
  public:
    // The end of the record's log: whether it reads, and the rows of
    // entries its unverified frames hold (never kept).
    struct LogEnd {
        bool unread = false;
        std::vector<SalvagedTable::Row> rows;
        // Its committed frames that did not read, the version of the first
        // (see WriteAheadLog::Page), and the rows their pages still hold.
        std::size_t framesLost = 0;
        std::size_t firstLost = 0;
        std::vector<SalvagedTable::Row> lostRows;
    };

    // printed: the table of entries, each row telling whether it was kept;
    // claims: what its readable indexes say; folders: the table of folders,
    // read, each row telling whether it was kept.
    // record: the record's file; its own files beside it are no receipts.
    LostEntries(const SalvagedTable& printed, const SalvagedTable::Claims& claims,
                const SalvagedTable& folders, const LogEnd& logEnd,
                const std::filesystem::path& record);

    // Entries that could not be read (a least where not exact()).
    std::int64_t count() const { return static_cast<std::int64_t>(entries_.size()) + unreadPages_; }
    // Kept rows whose file in their folder no longer matches them (the row
    // damaged, or the file written again since): read, but their files
    // print again; listed with the lost ones.
    std::int64_t changed() const { return changed_; }
    // Every entry the damaged record held is known: its table or an index
    // over all of it read whole, and its log's end reads. Else count() is a
    // least.
    bool exact() const { return exact_; }
    // For each lost entry that a kept row does not guard all the same (its
    // device and inode held by one), sorted: the file of its folder, else of
    // any folder of the record, that is its device and inode, else "device
    // D inode I, no longer in FOLDER", else "device D inode I"; after them,
    // for the entries whose device and inode did not read, "N entries of
    // FOLDER: which files cannot be told …" (", folder unknown" in place of
    // "of FOLDER" where that did not read either), and for pages of them
    // that did not read, "N pages of entries did not read: …". Each file,
    // or device and inode, once. With the files of kept rows that no longer
    // hold them. Where the count is a least, "files in the record's folders
    // that no entry kept holds: …" and every regular file of the record's
    // folders that no kept row holds as it is and that is not listed above
    // (not hidden, not the record's own), sorted: candidates, not counted;
    // with none and nothing else listed, why none is named. Where the count
    // is a least for the log (or with nothing else listed), a last line:
    // "any file printed at or after <the time of the last entry kept, from
    // before the first frame lost>, … may print again: …".
    const std::vector<std::string>& files() const { return files_; }

  private:
    struct Entry {
        SalvagedTable::Value device;
        SalvagedTable::Value inode;
        SalvagedTable::Value folder;
        std::int64_t rowid = 0;
        bool fileGuarded = false;
        // Its kept row holds it in all values but one.
        bool doubtful = false;
    };
    std::vector<Entry> entries_;
    std::int64_t unreadPages_ = 0;
    // Files of kept rows that hold them no longer.
    std::int64_t changed_ = 0;
    bool exact_ = false;
    std::vector<std::string> files_;
};
