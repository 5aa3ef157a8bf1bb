#pragma once

// Saves what a damaged record of printed files (see PrintedFileJournal) still
// holds into a new record, and puts that one under the record's name.
//
//  - Nothing may use the record meanwhile: one that a program holds open is
//    refused (SQLite's own lock on it tells), and while the rescue runs no
//    program can open it.
//  - The record is only read, through copies (with its write-ahead log):
//    every row of its tables that can be read is kept, also the rows under a
//    damaged root or interior page of a table; indexes are made anew. The
//    new record has the damaged one's own tables and indexes, in WAL mode.
//  - It is put in place only whole: each table holds every row read for it,
//    integrity_check says "ok", and PrintedFileJournal::check() takes it.
//    The damaged record is kept beside it as "<name>.damaged.db" (with its
//    log), a number added when that name is taken.
//  - On any failure the record is left as it was under its name, and the
//    outcome says why.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

class DiskCalls;

class RecordRescue {
  public:
    struct Outcome {
        bool done = false;
        // Entries (printed files) in the new record.
        std::int64_t kept = 0;
        // Entries of the damaged record that could not be read, counted
        // against an index of them that could; nothing when none could.
        std::optional<std::int64_t> lost;
        std::filesystem::path damaged;  // where the damaged record is kept
        // The counts, or why the record was not changed.
        std::string message;
    };

    // database: the record's database, "<name>.db". Without calls, the
    // system's own renames and folder syncs.
    explicit RecordRescue(std::filesystem::path database, DiskCalls* calls = nullptr);

    Outcome run();

  private:
    std::filesystem::path database_;
    DiskCalls* calls_;
};
