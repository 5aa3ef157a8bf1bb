#pragma once

// A small record, kept on disk, that stops a receipt file from printing twice.
//
// Contract for its users (the library's folder watcher and file processor, the
// application's folder scan; no Qt, no printer object, no library singleton):
//
//  - Build it with the record's file (defaultFile() gives one under the
//    user's XDG state folder, or nothing when the user has no home). Every
//    call reads the record afresh, changes it and writes it back whole
//    (temporary file, rename) under a lock file, so two processes or two
//    objects on the same file never lose each other's changes, and a crash
//    leaves the old or the new record, never half of one.
//  - check() before taking any file: a record that cannot be read or written
//    guards nothing, and a receipt printed unguarded may print twice.
//  - fingerprint(path) identifies a receipt file: device, inode, size,
//    modification time and the SHA-256 of its bytes. A link is never
//    followed. A new file under the same name, even with the same bytes,
//    has another identity and so prints.
//  - Every entry names the printer (its serial number) it was printed on.
//  - Printed files: markPrinted() after a receipt printed whose file could
//    not be removed or moved (or before trying, forget() once it was);
//    findPrinted() before printing: a file found there is skipped (with a
//    warning) and answered as printed, with the numbers kept here. Numbers
//    the printer did not tell at once are kept as unknown
//    (countersUnknown()) and filled in later (setCounters()).
//  - The file in flight, one per printer: beginFlight() just before the
//    receipt starts, with the printer's receipt counters read before it;
//    endFlight() once the outcome is known (markPrinted(..., true) ends it in
//    the same write). A flight still there at the next start means the
//    outcome was never learnt: that printer must be asked (counters, open
//    receipt) before any other receipt of it; another printer must never
//    settle it.
//  - Only beginFlight(), check(), a record put right and the folder syncs
//    named below wait for the disk: whatever a power cut
//    takes of the later writes is settled from the printer through the
//    flight, as a crash in the middle of a receipt is.
//  - Failures never throw: a call that fails returns false (or nothing) and
//    lastError() says why in the system's words.
//  - A damaged record is put right from the previous good record
//    ("<file>.prev", kept at every write), or afresh when there is none, and
//    kept as "<file>.corrupt"; a missing record with a previous copy is put
//    right from it. The record put right is written to the disk first and the
//    previous copy left as it is, so a failed write or a crash on the way
//    keeps both; lastError() tells of it. A record above kMaxRecordBytes is
//    not damaged: every call fails and says so, and nothing is changed.
//  - A printed file leaves the record only when it is verifiably gone: the
//    folder it was seen in is there, on the same file system, and its name is
//    absent or holds another file, the file not held aside by a removal
//    under way (see NamedFileRemoval). A folder away for a moment (moved, a share
//    unmounted, a stick pulled out) keeps its files on record. Gone files are
//    looked for at every write (a look at each entry); their folder is synced
//    before they are dropped. That is the only bound: the record holds no
//    more than the printed files still in their folders.
//  - forget() once a printed file's removal or move is on the disk (its
//    folder synced, once for a burst of removals): a record that forgot a
//    removal a power cut then undid would print the file again.
//  - The state folder made at first use is synced with every parent that
//    took a new name.
//
// Not thread-safe by itself for one object; distinct objects on one file are.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct stat;

class PrintedFileJournal {
  public:
    // Far beyond what the printed files a till could leave take (about 200000
    // entries of ordinary paths; every call reads the record whole). A record
    // this large is refused, never cut: cutting it would forget every file
    // beyond the cut, and reading it at every call would stall the watch.
    static constexpr std::size_t kMaxRecordBytes = 64u * 1024u * 1024u;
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
    };

    explicit PrintedFileJournal(std::filesystem::path file);

    // "$XDG_STATE_HOME/kastra/<name>", else "$HOME/.local/state/kastra/<name>";
    // empty when neither is an absolute path: a record in a shared place
    // could be prepared by another user.
    static std::filesystem::path defaultFile(const std::string& name);

    // Whether the record can be read and written now: its folder exists (made
    // for this user alone when missing) and nobody else may write into it,
    // the record and its lock are no links, and the record was read and
    // written back to the disk. False: lastError() names the path and the
    // system's error. True with lastError() set: a damaged record was put
    // right from its previous copy, which the user should hear of.
    bool check();

    // Identity of a regular file, read through a descriptor opened without
    // following a link. Nothing when it cannot be read or is no regular file;
    // error then holds the system's text.
    static std::optional<FileIdentity> fingerprint(const std::filesystem::path& path,
                                                   std::string& error);

    std::optional<PrintedFile> findPrinted(const FileIdentity& file);
    // Also ends the flight of its printer when it is this file's and
    // endsFlight is set.
    bool markPrinted(const PrintedFile& printed, bool endsFlight = true);
    // Once the file's removal or move from its folder is on the disk.
    bool forget(const FileIdentity& file);
    // The numbers of a printed file recorded with countersKnown false.
    bool setCounters(const FileIdentity& file, const ReceiptCounters& after);
    std::vector<PrintedFile> countersUnknown(const std::string& printer);

    // Replaces the flight of flight.printer; on the disk when it returns true.
    bool beginFlight(const Flight& flight);
    // The flight of this printer (one left by a version that named no
    // printer counts as anybody's).
    std::optional<Flight> flight(const std::string& printer);
    bool endFlight(const std::string& printer);

    const std::filesystem::path& file() const noexcept { return file_; }
    const std::string& lastError() const noexcept { return lastError_; }

    // The record's text form and back; exposed for tests of damaged records.
    struct Contents {
        std::vector<PrintedFile> printed;  // oldest first
        std::vector<Flight> flights;       // at most one per printer
    };
    static std::string serialize(const Contents& contents);
    static std::optional<Contents> parse(const std::string& text);

  private:
    enum class Durability { Atomic, Durable };
    // How the record was found: sound, never written, put right (damaged or
    // missing, from its previous copy or afresh), or not to be used.
    enum class Loaded { Sound, Missing, Restored, Refused };
    template <typename Change>
    bool update(Change&& change, Durability durability = Durability::Atomic);
    bool prepareFolder();
    bool makeFolder(const std::filesystem::path& folder);
    Loaded load(Contents& contents);
    bool store(Contents& contents, Durability durability, Loaded loaded);

    std::filesystem::path file_;
    std::string lastError_;
    bool checkedOnDisk_ = false;
};
