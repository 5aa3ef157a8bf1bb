#pragma once

// The entries (rows of `printed`) of a damaged record of printed files that
// the record rescued from it does not find (see RecordRescue): those the
// damaged record names, by a row or by a readable index over all of them,
// that no row kept holds by the same identity, the values its indexes keep
// (device and inode, folder); a row whose indexes say otherwise names an
// entry of its own. And where their files are, for the user to take them
// out of the folders they would print from again.

#include <cstdint>
#include <string>
#include <vector>

#include "rescue/SalvagedTable.h"

class LostEntries {
  public:
    // printed: the table of entries, each row telling whether it was kept.
    LostEntries(const SalvagedTable& printed, const SalvagedTable::Claims& claims);

    std::int64_t count() const { return static_cast<std::int64_t>(entries_.size()); }
    // Every entry the damaged record held is known: its table or an index
    // over all of it read whole. Else count() is a least.
    bool exact() const { return exact_; }
    // For each lost entry that a kept row does not guard all the same (its
    // device and inode held by one), sorted: the file of its folder (of any
    // folder of the record when its own is not known) that is its device
    // and inode, else "device D inode I, no longer in FOLDER", else
    // "device D inode I"; after them, for the entries whose device and
    // inode did not read, "N entries of FOLDER: which files cannot be told
    // …" (", folder unknown" in place of "of FOLDER" where that did not read
    // either). folders: the table of folders, read.
    std::vector<std::string> files(const SalvagedTable& folders) const;

  private:
    struct Entry {
        SalvagedTable::Value device;
        SalvagedTable::Value inode;
        SalvagedTable::Value folder;
        bool fileGuarded = false;
    };
    std::vector<Entry> entries_;
    bool exact_ = false;
};
