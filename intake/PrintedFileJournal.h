#pragma once

// A record, kept on disk, that stops a receipt file from printing twice.
//
// Contract for its users (the library's folder watcher and file processor, the
// application's folder scan; no Qt, no printer object, no library singleton):
//
//  - Build it with the record's name (defaultFile() gives one under the
//    user's XDG state folder, or nothing when the user has no home). The
//    record is an SQLite database beside it, "<name>.db" (write-ahead log),
//    indexed by the files' identity and by their folder: a call costs the
//    same with a million entries as with none. Two processes or two objects
//    on the same record never lose each other's changes, and a crash leaves
//    each change whole or not at all.
//  - check() before taking any file: a record that cannot be read or written
//    guards nothing, and a receipt printed unguarded may print twice. The
//    first check of an object reads every page of the record's indexes.
//  - fingerprint(path) identifies a receipt file: device, inode, size,
//    modification time and the SHA-256 of its bytes. A link is never
//    followed. A new file under the same name, even with the same bytes,
//    has another identity and so prints. The same file under a new name
//    (renamed, moved) is the same file: findPrinted() finds it, and the
//    record follows it to its new name.
//  - Paths are kept absolute: a relative one is taken against the working
//    directory of the call.
//  - Every entry names the printer (its serial number) it was printed on.
//  - Printed files: markPrinted() after a receipt printed whose file could
//    not be removed or moved (or before trying, forget() once it was);
//    findPrinted() before printing: a file found there is skipped (with a
//    warning) and answered as printed, with the numbers kept here. A look
//    that could not read the record tells so: the file may have printed,
//    and must not print while the record cannot say. Numbers
//    the printer did not tell at once are kept as unknown
//    (countersUnknown()) and filled in later (setCounters()).
//  - The file in flight, one per printer: beginFlight() just before the
//    receipt starts, with the printer's receipt counters read before it;
//    endFlight() once the outcome is known (markPrinted(..., true) ends it in
//    the same write). A flight still there at the next start means the
//    outcome was never learnt: that printer must be asked (counters, open
//    receipt) before any other receipt of it; another printer must never
//    settle it.
//  - Only beginFlight(), the first check() and the folder syncs named below
//    wait for the disk; the other writes reach it in order, each whole,
//    with the next that waits: whatever a power cut takes of them is
//    settled from the printer through the flight, as a crash in the middle
//    of a receipt is.
//  - Failures never throw: a call that fails returns false (a read: not
//    read, see Read and Lookup, never an empty answer) and lastError() says
//    why in the system's words.
//  - A record that is not a database, is another program's database, or is
//    damaged, is refused: every call fails and says so, and nothing is
//    changed (it is looked at before its journal mode is set). Damage the
//    first check cannot see (in an entry's own row) fails the look that
//    meets it. What a damaged record still holds is saved by RecordRescue
//    (the program kastra-rescue-record), with every program on it stopped.
//  - An object holds the record's lock file (RecordLock, "<name>.db-lock")
//    shared for as long as its connection is open: no rescue runs then. A
//    call that opens the record while a rescue runs waits for it as long as
//    for a busy record, and then uses the new record, or fails as a read
//    that may pass (readMayPass()). A record that another put under the
//    name while a call waited (a rescue that knows no lock file) is opened
//    anew before anything is written.
//  - Every failure before the record has answered is such a read that may
//    pass: a lock file that cannot be opened, made or taken (a folder or a
//    link under its name, no permission, no descriptor left), a database
//    the system refuses to open (but a link or a folder under its name,
//    which can never be a record), a record another still holds when the
//    wait is over, a mark of damage that cannot be looked at. Whether a
//    file printed cannot be told then, and none may be answered "not
//    printed".
//  - Damage is told only when a second look, on a new connection, finds it
//    again: a read the disk got wrong for a moment is no damage. A read the
//    disk refused (EIO, which SQLite itself may take for damage) is told as
//    the system's error, and may pass (readMayPass()); an open of the
//    record that fails by a read is such a read.
//  - A read the disk refuses again and again (the same read, the same call
//    about the same file or printer, refused for kReadFailsFor, counted
//    across processes by RefusedReads, a note beside the database, and ended
//    only by a pass of that read) may not pass: readFailsLong() says so, and
//    the callers add the rescue's command to their texts.
//  - A print whose entry could not be written (markPrinted() failed) is
//    noted beside the database, under its printer: the flight it leaves is
//    read back with printedUnrecorded set, and settled as such, also after
//    the record is rescued.
//  - Damage told leaves a mark beside the database (damageMark(), on the
//    disk with its folder): from then on every call of every object, in
//    this process and any other, refuses the record as unreadable, and
//    nothing is written into it, until RecordRescue takes the mark away. A
//    record whose mark cannot be made is refused so by this object.
//  - A record of the earlier text form ("<name>", and its previous copy
//    "<name>.prev") is carried over once, whole, and then kept as
//    "<name>.imported". A damaged text record is carried over from its
//    previous copy; lastError() tells which copy was used, or that neither
//    could be, and leaves both files as they were. An entry kept there
//    under a relative name (as a host gave it) tells no folder: it is kept
//    under that name with no folder, guards its file by its identity, is
//    followed to the file's place once the file is seen again, and leaves
//    otherwise only as the files of a folder away for kFolderAwayExpiry do.
//    Flights are kept with their paths as they were.
//  - A printed file leaves the record only when it is verifiably gone: the
//    folder it was seen in is there, on the same file system, and no name
//    in it holds the file unchanged, the file not held aside by a removal
//    under way (see NamedFileRemoval). Each markPrinted() looks at a few
//    entries (kSweepEntries), round the record, at most one folder listed;
//    entries younger than kGoneAfter are left to the process that handles
//    them. The folder of a gone file is synced before it is dropped.
//  - A folder away for a moment (moved, a share unmounted, a stick pulled
//    out) keeps its files on record; once it has been away for longer than
//    kFolderAwayExpiry, seen so at two looks that far apart, its entries
//    leave, as idempotency keys of payment services expire.
//  - forget() once a printed file's removal or move is on the disk (its
//    folder synced, once for a burst of removals): a record that forgot a
//    removal a power cut then undid would print the file again.
//  - The state folder made at first use is synced with every parent that
//    took a new name.
//
// Not thread-safe by itself for one object; distinct objects on one file are.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct stat;
class DiskCalls;
class RefusedReads;
class SqliteConnection;

class PrintedFileJournal {
  public:
    // How every error of a read of the record begins, in the library's texts
    // too, where the application finds it.
    static constexpr std::string_view kUnreadable =
        "Registrul bonurilor tiparite nu poate fi citit";
    // ... and of a write (a full disk, a read-only one).
    static constexpr std::string_view kUnwritable =
        "Registrul bonurilor tiparite nu poate fi scris";
    // What the library's IRP4 says of a file its record did not answer for
    // (a read, a lock, an open that failed): it may have printed.
    static constexpr std::string_view kCannotTell =
        "registrul bonurilor tiparite nu poate spune daca fisierul a fost deja tiparit";
    // What the library's IRP4 says of a file whose receipt began and whose
    // end the printer has not told yet: any answer now would be a guess.
    static constexpr std::string_view kFlightUntold =
        "Bonul fisierului a inceput sa fie tiparit, iar casa de marcat nu a spus inca daca l-a "
        "terminat";
    // Entries looked at for gone files by each markPrinted().
    static constexpr int kSweepEntries = 8;
    // A printed file gone for less than this may still be the business of
    // the process that printed it (removed, its record not told yet).
    static constexpr std::chrono::seconds kGoneAfter{10 * 60};
    // A folder away this long is taken for gone for good.
    static constexpr std::chrono::seconds kFolderAwayExpiry{30 * 24 * 3600};
    // A read the disk has refused, unbroken, for this long may not pass.
    static constexpr std::chrono::seconds kReadFailsFor{3 * 60};
    // How a text of a call that changed nothing ends.
    static constexpr std::string_view kUnchanged = "; nu a fost modificat.";
    // Seconds since the epoch: the record's time spans restarts.
    using WallClock = std::function<std::int64_t()>;
    using Digest = std::array<unsigned char, 32>;

    // Who a receipt file is: the same name with other bytes, or the same bytes
    // written anew, is another file.
    struct FileIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedNs = 0;  // modification time, ns since the epoch
        Digest digest{};
        std::string path;  // where it was seen; only for telling gone files

        // Identity without the path.
        bool sameFile(const FileIdentity& other) const;
        // What a look at a name (lstat, fstat) tells: the very file, and
        // the very file not written since. No bytes are read.
        bool sameNode(const struct stat& seen) const;
        bool unchangedAs(const struct stat& seen) const;
    };

    // The printer's receipt counters: last document number (cancelled ones
    // included), total of fiscal receipts, last Z report number.
    struct ReceiptCounters {
        std::int64_t lastReceipt = 0;
        std::int64_t totalReceipts = 0;
        std::int64_t lastZ = 0;
        bool operator==(const ReceiptCounters&) const = default;
    };

    struct PrintedFile {
        FileIdentity file;
        ReceiptCounters after;     // as read once the receipt was printed
        std::string note;          // one line: what differed (may be empty)
        std::string printer = {};  // the printer's serial number
        // False while the printer has not told the numbers after the print.
        bool countersKnown = true;
    };

    struct Flight {
        FileIdentity file;
        ReceiptCounters before;
        std::string printer = {};  // the printer's serial number
        // Its receipt printed, and the entry of its file could not be
        // written: no confirmation was lost.
        bool printedUnrecorded = false;
    };

    // Without a clock, the system's; without calls, the system's own folder
    // syncs.
    explicit PrintedFileJournal(std::filesystem::path file, WallClock now = {},
                                DiskCalls* calls = nullptr);
    ~PrintedFileJournal();
    PrintedFileJournal(PrintedFileJournal&&) noexcept;
    PrintedFileJournal& operator=(PrintedFileJournal&&) noexcept;

    // "$XDG_STATE_HOME/kastra/<name>", else "$HOME/.local/state/kastra/<name>";
    // empty when neither is an absolute path: a record in a shared place
    // could be prepared by another user.
    static std::filesystem::path defaultFile(const std::string& name);
    // The name of the library's own record (IRP4 and its watch) there.
    static constexpr const char* kLibraryName = "library-printed-files";
    // The statements that make a record's tables and indexes: every record
    // this library made or carried over has them (a damaged one's rescue
    // takes its shape from here, not from the damaged text).
    static const char* schema();

    // Whether the record can be read and written now: its folder exists (made
    // for this user alone when missing) and nobody else may write into it,
    // the record is no link, and a write to it succeeded (the first one on
    // the disk). The first check that opens the record also reads every
    // entry of its indexes and small tables (a fraction of a second with a
    // million entries); a damaged one fails it unchanged. False: lastError()
    // names the path and the system's error.
    // True with lastError() set: a record of the earlier form was carried
    // over with something to tell (which the user should hear of).
    bool check();
    // check() without its write: the record opened and, the first time, its
    // indexes read; nothing is written. A caller that looks a file up
    // before anything is written calls it first, and check() after the look:
    // a look that meets damage then leaves the record as it was.
    bool checkReading();

    // Identity of a regular file, read through a descriptor opened without
    // following a link. Nothing when it cannot be read or is no regular file;
    // error then holds the system's text.
    static std::optional<FileIdentity> fingerprint(const std::filesystem::path& path,
                                                   std::string& error);

    // What a read of the record found. Not read: the record could not be
    // read (lastError() says why), and what it holds is unknown: never to
    // be taken for "none".
    template <class T>
    struct Read {
        bool read = true;
        T value{};  // when read
    };

    // What the record tells of a file.
    struct Lookup {
        // False: the record could not be read (lastError() says why). Whether
        // the file printed is then unknown, and it must not print.
        bool read = true;
        std::optional<PrintedFile> printed;  // when read: printed, or not
    };
    Lookup findPrinted(const FileIdentity& file);
    // Also ends the flight of its printer when it is this file's and
    // endsFlight is set.
    bool markPrinted(const PrintedFile& printed, bool endsFlight = true);
    // Once the file's removal or move from its folder is on the disk.
    bool forget(const FileIdentity& file);
    // The numbers of a printed file recorded with countersKnown false.
    bool setCounters(const FileIdentity& file, const ReceiptCounters& after);
    // The printer's receipts whose numbers are still to be learnt, oldest
    // first.
    Read<std::vector<PrintedFile>> countersUnknown(const std::string& printer);

    // Replaces the flight of flight.printer; on the disk when it returns true.
    bool beginFlight(const Flight& flight);
    // The flight of this printer, if any (one left by a version that named
    // no printer counts as anybody's). Not read: a flight may be there.
    Read<std::optional<Flight>> flight(const std::string& printer);
    bool endFlight(const std::string& printer);
    // Whether the file is in the flight of any printer: its receipt started,
    // and no printer has told its end. Not read: it may be.
    Read<bool> inFlight(const FileIdentity& file);

    // How long a call waits for the record another holds (a write of another
    // process, a rescue under way) before it fails as a read that may pass;
    // for the connections opened from now on.
    void setBusyWait(std::chrono::milliseconds wait) noexcept { busyWait_ = wait; }

    const std::filesystem::path& file() const noexcept { return file_; }
    const std::string& lastError() const noexcept { return lastError_; }
    // The last call failed by a read of the record: the disk refused it, or
    // what it read was damaged. Whether a file printed is then unknown.
    bool unreadable() const noexcept { return unreadable_; }
    // ... and the disk refused it ("Input/output error"): it may pass, unlike
    // damage, which is found twice before it is told.
    bool readMayPass() const noexcept { return unreadable_ && !damaged_; }
    // ... and the disk has refused the reads for kReadFailsFor or longer:
    // the error may not pass, and the record is for its rescue.
    bool readFailsLong() const noexcept { return readFailsLong_; }
    // The text of a failure after this caller wrote the flight of a printed
    // receipt: its "nothing changed" told truly.
    static std::string withFlightWritten(const std::string& error);

    // The database the record lives in.
    std::filesystem::path databaseFile() const;
    // The mark beside a record's database that it was found damaged.
    static std::filesystem::path damageMark(const std::filesystem::path& database);
    // Whether the record was found damaged (here or by another process) and
    // waits for its rescue: lastError() then says so, and how to rescue it.
    // Looks at the mark alone: the record is neither opened nor made.
    bool awaitsRescue();

    // The earlier text form of the record and back; read when it is carried
    // over, exposed for tests of that.
    struct Contents {
        std::vector<PrintedFile> printed;  // oldest first
        std::vector<Flight> flights;       // at most one per printer
    };
    static std::string serialize(const Contents& contents);
    static std::optional<Contents> parse(const std::string& text);

  private:
    enum class Durability { Atomic, Durable };
    // Runs change inside one write transaction; false when the record could
    // not be opened or the change not written (lastError() says why). The
    // change returns false to fail the write with lastError() set.
    // `read` names what the call reads for the note of refused reads.
    template <typename Change>
    bool write(const std::string& read, Change&& change,
               Durability durability = Durability::Atomic);
    template <typename Change>
    bool writeOnce(Change& change, Durability durability);
    // Runs a public call, and once more on a new connection when it found
    // the record damaged.
    template <typename Call>
    auto seenAgain(const std::string& read, Call&& call) -> decltype(call());
    bool checkOnce(bool writes);
    // After a call: its read noted as refused, or as passed when the call
    // read the record.
    void noteReads(const std::string& read);
    // The note beside the database of the prints left unrecorded.
    std::filesystem::path unrecordedNote() const;
    // The unrecorded print of printer noted (file) or its note removed
    // (nothing). Best effort: the note only names the settlement.
    void noteUnrecorded(const std::string& printer, const FileIdentity* file);
    bool unrecordedNoted(const Flight& flight);
    // Damage seen twice: the mark made, on the disk, and lastError() the
    // text of a record that waits for its rescue.
    void markDamaged();
    Lookup findPrintedOnce(const FileIdentity& file);
    Read<std::vector<PrintedFile>> countersUnknownOnce(const std::string& printer);
    // Opens the record at first use: its folder checked, its tables made, a
    // record of the earlier form carried over.
    bool open();
    bool prepareFolder();
    bool makeFolder(const std::filesystem::path& folder);
    // The record's lock could not be taken: a rescue of it under way, or
    // a lock file that cannot be opened. Told as a read that may pass;
    // returns false.
    bool lockRefused(const std::filesystem::path& database, int error);
    // The database could not be opened; returns false.
    bool openRefused(const std::filesystem::path& database);
    // A database with no tables yet, or with the record's own.
    bool isRecordOrEmpty();
    bool makeTables();
    bool importTextRecord();
    std::int64_t now() const;
    // Each public call starts with no error of an earlier one.
    void startCall();
    bool fail(const char* what);
    // The folder's entry, made when missing; nothing when the record could
    // not be read or written.
    std::optional<std::int64_t> folderId(const std::string& folder);
    // The entry of the file into found (nothing when there is none); false
    // when the record could not be read.
    bool findEntry(const FileIdentity& file, std::optional<PrintedFile>& found, std::int64_t* id);
    // Reads every entry of the indexes and small tables.
    bool readIndexes();
    // carriedOver: from the earlier record, its path kept as it was there.
    bool insertPrinted(const PrintedFile& printed, bool carriedOver = false);
    bool insertFlight(const Flight& flight, bool carriedOver = false);
    // Every entry of the file.
    bool removeEntries(const FileIdentity& file);
    // The flight of printer, read inside a call.
    Read<std::optional<Flight>> findFlight(const std::string& printer);
    // The flight of printer, when it is onlyOf's (any, without onlyOf).
    bool removeFlight(const std::string& printer, const FileIdentity* onlyOf);
    // The look for gone files, inside markPrinted()'s write. One that fails
    // (a read of the record among them) fails that write and sets looking
    // false: the write is made again without it, and the record is left as
    // it was but for the file's entry.
    bool sweepAside(bool& looking);
    // False when anything failed: nothing it did may then be kept. A read
    // that fails ends it before it changes anything more.
    bool sweep();

    std::filesystem::path file_;
    WallClock now_;
    DiskCalls* calls_;
    std::unique_ptr<SqliteConnection> db_;
    std::unique_ptr<RefusedReads> refusedReads_;
    std::string lastError_;
    // What carrying over the earlier record found, told by the first check.
    std::string importWarning_;
    bool checkedOnDisk_ = false;
    // The connection read the indexes whole once.
    bool indexesRead_ = false;
    bool unreadable_ = false;
    bool damaged_ = false;
    bool readFailsLong_ = false;
    // This object saw or wrote a note of an unrecorded print.
    bool unrecordedMaybe_ = false;
    // Inside seenAgain(): a call it makes looks once.
    bool lookingAgain_ = false;
    // The system's error of the last look for the damage mark, when it
    // could not tell whether the mark is there.
    int markUnseen_ = 0;
    std::chrono::milliseconds busyWait_;
    // Damage told whose mark could not be made, in SQLite's words: refused
    // all the same.
    std::optional<std::string> unmarkedDamage_;
};
