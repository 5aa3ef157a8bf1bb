#pragma once

// Saves what a damaged record of printed files (see PrintedFileJournal) still
// holds into a new record, and puts that one under the record's name.
//
//  - Nothing may use the record meanwhile: one that a program holds open is
//    refused, and a program that comes to it while the rescue runs waits
//    for its end and then uses the new record. The rescue holds the
//    record's lock file (RecordLock) exclusive from before it opens the
//    record to its end, and SQLite's own lock of the record for programs
//    that know no lock file.
//  - The record is given by its own path: one given through a symbolic link
//    is refused, the path it leads to named. The record is only read: one
//    its owner made read-only is rescued (the new one takes its name by a
//    rename in the folder).
//  - The record is only read, through copies (with its write-ahead log), page
//    by page, its list of tables too: every row of its tables on a page that
//    reads is kept, also the rows under a damaged root or interior page of a
//    table and those of a file cut short; a row that does not read, or does
//    not fit its table (too few or too many values, a value a column refuses,
//    a key another row holds), is not kept, and no other row with it. A rowid
//    two rows hold goes to the one its indexes agree with; the other is kept
//    under a new one (nothing refers to an entry's rowid). Indexes are made
//    anew. The new record has the damaged one's own tables and indexes, in
//    WAL mode, and its owner, group and mode.
//  - Entries lost: those the damaged record names, by a row or a readable
//    index, that the new record does not find by the same identity (device,
//    inode and folder). Each one's file is named when its folder is known and
//    holds it (else its device and inode), and listed beside the record.
//  - A record that reads whole (every page and row, nothing lost, SQLite's
//    integrity_check says "ok") is left as it is.
//  - Otherwise the new record is put in place only whole: integrity_check
//    says "ok", and PrintedFileJournal::check() takes it. The damaged record
//    is kept beside it as "<name>.damaged.db" (with its log) and the lost
//    files listed in "<name>.damaged.lost.txt", a number added to both when
//    a name is taken.
//  - On any failure the record is left as it was under its name, and the
//    outcome says why. The cost is linear in the record's pages, whatever
//    they hold. A rescue cut short leaves its working folder beside the
//    record; the next rescue of the record removes it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class DiskCalls;

class RecordRescue {
  public:
    struct Outcome {
        bool done = false;
        // The record read whole and was left as it is.
        bool sound = false;
        // Entries (printed files) in the new record.
        std::int64_t kept = 0;
        // Entries of the damaged record that could not be read; nothing when
        // neither its table nor an index of all of them read whole.
        std::optional<std::int64_t> lost;
        std::filesystem::path damaged;  // where the damaged record is kept
        // The files of lost entries (or their device and inode), and where
        // they are listed (none when none is known).
        std::vector<std::string> lostFiles;
        std::filesystem::path lostList;
        // The counts, or why the record was not changed.
        std::string message;

        // What the program says of `database`.
        std::string report(const std::string& database) const;
    };

    // database: the record's database, "<name>.db". Without calls, the
    // system's own renames and folder syncs.
    explicit RecordRescue(std::filesystem::path database, DiskCalls* calls = nullptr);

    Outcome run();

  private:
    std::filesystem::path database_;
    DiskCalls* calls_;
};
