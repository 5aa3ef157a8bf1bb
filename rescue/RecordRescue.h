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
//    by page, its list of tables too. The disk gives the copies as a failing
//    disk can (see SalvagedFile, through DiskCalls::read): a page or a frame
//    of the log with bytes it did not give reads as damaged (the copy kept
//    holds zeros there), and only a record of which it gives not one byte is
//    refused. A log SQLite takes whole is taken in by SQLite; one it does
//    not (a damaged header, salt or frame, a cut, an uncommitted tail, bytes
//    the disk did not give) is read frame by frame (see WriteAheadLog): its
//    committed frames that read give their pages, and a page whose latest
//    committed frames do not read is read in its last version that reads,
//    told older: its entries and folders are kept (each guards only the
//    file it names, size, time and digest alike; a row read as it is of
//    their rowid wins), its flights and settings and index entries are not
//    (see readRows). The log's index (`-shm`) beside the record's own log
//    is read too: where it agrees it tells the pages of frames whose
//    headers do not read. A
//    record without a log of its own that is sector for sector a damaged record
//    kept beside it ("<name>.damaged[-N].db", see below) is read with that
//    one's log: a rescue cut short left it so. From the pages: every row of
//    its tables on a page that reads is kept, also the rows under a damaged
//    root or interior page of a table and those of a file cut short; a row
//    that does not read, or does not fit its table (too few or too many
//    values, a value not of its column's kind by the library's schema, a
//    value a column refuses, a key another row holds, a path or file name
//    with a NUL; an overflow chain that is not whole and exact does not
//    read), is not kept, and no other row with it. A rowid two rows hold goes
//    to the one its indexes agree with; the other is kept under a new one
//    (nothing refers to an entry's rowid). A folder's row is not believed
//    over its readable index: the index's path is taken (a row it names that
//    did not read is made from it), unless only the row's path names a
//    folder on the disk. Indexes are made anew. The new record has the
//    library's own tables and indexes, in WAL mode, and the damaged one's
//    owner, group and mode.
//  - No single field of the header or of the list of tables is believed:
//    the page size is the one under which the pages read as pages, the
//    tables' shapes are the library's (not the damaged text of them), a root
//    is taken from the list only where it leads to rows of its tree's shape,
//    else its pages are found by their shape (see DatabasePages). A list of
//    tables whose rows name trees, none of them the record's, is refused
//    (another program's database); where none of its rows reads, every tree
//    is found by its shape (see TreesByShape), and a file none of whose pages
//    holds a row of the record's tables is refused.
//  - Entries lost: those the damaged record names, by a row or a readable
//    index, that the new record does not find by the same identity (device,
//    inode and folder, whatever the list of tables says of its indexes); see
//    LostEntries (an index entry its kept row holds in all values but one,
//    one of the two damaged, is lost only where its file is there and
//    unguarded). A kept row whose file, there in its folder, it no longer
//    holds as it is (its size, time or digest damaged) is lost too, unless
//    another kept row holds the file. Where the count is a least, each page
//    of entries named and missing adds one that no entry known lost was on.
//    Each one's file is looked for in its folder, then in every folder of
//    the record, and named where it is (else its device and inode), each
//    once, and listed beside the record.
//  - A record that reads whole (every byte given by the disk, every page and
//    row, nothing lost, SQLite's integrity_check says "ok", its header's
//    fixed fields and its list of tables are the library's, the library's
//    check takes it, and its log, if any, is one SQLite takes whole and its
//    own) is left as it is. One SQLite cannot open or check is not sound: it
//    is rescued. A log whose end does not read (cut inside a frame, a frame
//    after its last commit that reads damaged, no salts the disk gave)
//    makes the count of entries lost a least: the entries its
//    unverified frames still hold are named (never kept), and the list,
//    always written then, says that files printed at or after the last
//    entry kept may print again. So do committed frames that do not read,
//    where the count is not exact (see LostEntries).
//  - Otherwise the new record is put in place only whole: integrity_check
//    says "ok", and PrintedFileJournal::check() takes it. The damaged record
//    is kept beside it as "<name>.damaged.db" (with its log) and the lost
//    files listed in "<name>.damaged.lost.txt", a number added to both when
//    a name is taken. The record's log is removed just before the new record
//    takes the name: a rescue cut between the two leaves the record without
//    it, and the next rescue reads the record with the log kept beside.
//  - On any failure the record is left as it was under its name, and the
//    outcome says why. The cost is linear in the record's pages, whatever
//    they hold, and in the files of its folders (each listed once). A rescue
//    cut short leaves its working folder beside the record; the next rescue
//    of the record removes it.

#include <cstdint>
#include <filesystem>
#include <functional>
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
        // neither its table nor an index of all of them read whole, or its
        // log's end does not read (the message then says at least how many:
        // those known, and one for each page of them missing that none of
        // those was on).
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

    // A line of what the rescue is doing: "<file>: still reading: …", at
    // least every SalvagedFile::kProgressEvery while the disk is slow to
    // give a file, how far and how much did not read so far.
    using Say = std::function<void(const std::string& line)>;
    void onProgress(Say say) { say_ = std::move(say); }

    Outcome run();

  private:
    std::filesystem::path database_;
    DiskCalls* calls_;
    Say say_;
};
