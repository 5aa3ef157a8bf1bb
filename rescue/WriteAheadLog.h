#pragma once

// An SQLite database's write-ahead log (`-wal`) read frame by frame, for
// saving what a damaged record still holds: which bytes each page number
// gives once the log's committed frames are taken in. SQLite stops at the
// first frame that does not read, and takes none when the log's header is
// damaged; this goes on, believing a frame only where its checksum vouches
// for it:
//
//  - Each frame's checksum runs on from the one stored in the frame before
//    it (the header's for the first), so a frame is checked on its own: a
//    damaged frame costs itself alone. A frame reads when its checksum
//    agrees, counted on from its predecessor's stored checksum or from the
//    one computed through its predecessor (that one's stored checksum is
//    what is damaged); or when its checksum agrees with one of its two
//    header words put right, the other checking it (a page number or commit
//    mark damaged alone is recovered from the checksum).
//  - The frames of this log carry its header's salts. A frame of other salts
//    reads only where its checksum runs on from a frame that reads: that is
//    its salt damaged, since an earlier use of the log (whose frames lie past
//    this one's end) never follows a frame of it. A damaged header gives its
//    salts by the first frame that reads, its checksum from either the bytes
//    it holds or the ones stored; one whose salts the disk did not give, by
//    the first frame whose salts it gave (see read()).
//  - Committed: the frames up to the last commit frame that reads, or up to
//    the last commit the log's index tells (below). Frames after it, and
//    those of a transaction whose commit frame does not read, are never
//    taken: the log cannot tell they were committed.
//  - The latest committed frame of a page that reads gives it. Where later
//    committed frames of it do not read, its last version that reads (of an
//    earlier frame, else the database file's) gives it, told older: it
//    lacks what those frames added and may hold what they removed. The page
//    such a frame held is the one the log's index (`-shm`) gives, where that
//    index is of this log (its salts, both copies of its header alike) and
//    agrees with every frame that reads; after a power cut it may be gone or
//    older than the log, so nothing depends on it, and frames after its
//    last commit are read as without it. Else its header's, where that fits:
//    SQLite writes a transaction's pages in ascending order, so it lies above
//    the page of the frame before in its transaction, within the database's
//    size, and below the next frame's unless its commit mark says it ended
//    its transaction. Else the page whose versions before and after it (in
//    the log, or the database file's) its bytes that read match (a page's
//    cells lie at its end and stay where they are while cells are added):
//    nine in ten of them, and twice as many as any other page's (leaves of
//    one index look alike). Else any page above the one before that no
//    later frame that reads writes may be its: each is older.
//  - Bytes the disk did not give (see SalvagedFile): a frame with any of
//    them does not read, whatever its checksum, and vouches for no other
//    (the next one cannot be checked where its stored checksum did not
//    read); one after the last commit whose salts did not read may have been
//    a commit, unless a frame of an earlier use of the log (other salts that
//    read) lies between them. A log none of whose salts the disk gave
//    leaves its frames untold: its end does not read.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rescue/UnreadBytes.h"

class WriteAheadLog {
  public:
    // The log's bytes, for a database of pages of `pageSize` bytes; unread:
    // those of them the disk did not give. index: the log's index file
    // (`-shm`) as the disk gave it, if any, and its bytes it did not give.
    // database: the database file's bytes, to tell a frame's page by.
    WriteAheadLog(std::string bytes, std::uint32_t pageSize, UnreadBytes unread = {},
                  std::string_view index = {}, const UnreadBytes& indexUnread = {},
                  std::string_view database = {});

    // SQLite takes every frame the log holds: its header reads, every frame
    // reads as it is, the last a commit frame, and nothing follows but frames
    // of an earlier use of the log.
    bool whole() const { return whole_; }
    // The database's size in pages at the last commit taken; nothing when no
    // commit frame reads.
    std::optional<std::uint32_t> pages() const { return pages_; }
    // The highest page number a committed frame gives (0: none).
    std::uint32_t highestPage() const;
    // A page as the log's committed frames give it.
    struct Page {
        // Its bytes; nothing: the database file's.
        std::optional<std::string_view> bytes;
        // Which version: 0 the file's, n the one of the log's n-th frame.
        std::size_t version = 0;
        // A committed frame after it that did not read wrote, or may have
        // written, the page: rows added since are missing from it, and rows
        // it holds may have been removed since.
        bool older = false;
    };
    Page page(std::uint32_t number) const;
    // The log's end does not read: the file ends inside a frame (or its
    // header), or a frame of it after its last commit that reads does not
    // read. Committed frames may be gone with what they held.
    bool endUnread() const { return endUnread_; }
    // Committed frames that did not read, and the version (see Page) of the
    // first of them (0: none).
    std::size_t framesLost() const { return framesLost_; }
    std::size_t firstLost() const { return firstLost_; }
    // The pages of the frames not taken that may still tell what was lost:
    // of each page, the latest frame of this log after its last commit that
    // reads, and a committed frame that did not read where no later frame
    // gives its page. Nothing vouches for their bytes: what they hold is
    // never kept, only named.
    std::vector<std::string_view> unverified() const;
    // The pages of the committed frames that did not read and whose page no
    // later frame that reads gives (or is not known): the bytes of them that
    // read may still name rows only they held. Nothing vouches for them
    // either.
    std::vector<std::string_view> lost() const;

  private:
    void read(std::string_view index, const UnreadBytes& indexUnread, std::string_view database);
    // What the log's index tells, where it is of this log (its salts) and
    // agrees with every frame that reads: the page of each frame, and the
    // frames committed and the database's size in pages then (0: nothing).
    struct Indexed {
        std::vector<std::optional<std::uint32_t>> pages;
        std::size_t committed = 0;
        std::uint32_t size = 0;
    };
    static Indexed indexed(std::string_view index, const UnreadBytes& unread,
                           std::string_view salts, const std::vector<bool>& reads,
                           const std::vector<std::uint32_t>& pages);
    std::vector<std::string_view> pagesAt(const std::vector<std::size_t>& offsets) const;
    struct Range;
    // The page a frame that did not read held, told by its bytes that read
    // (see read()); nothing where they do not tell one.
    std::optional<std::uint32_t> likeliest(const Range& range, std::string_view database) const;

    std::string bytes_;
    std::uint32_t pageSize_;
    UnreadBytes unread_;
    bool whole_ = false;
    bool endUnread_ = false;
    std::optional<std::uint32_t> pages_;
    std::size_t framesLost_ = 0;
    std::size_t firstLost_ = 0;
    // Where the page of each frame of unverified() and lost() starts in bytes_.
    std::vector<std::size_t> unverified_;
    std::vector<std::size_t> lost_;
    // By page number: its committed frames in order, each with the offset of
    // its page in bytes_ (nothing when that frame did not read).
    struct Version {
        std::size_t frame = 0;
        std::optional<std::size_t> page;
    };
    std::map<std::uint32_t, std::vector<Version>> versions_;
    // Pages from..to (not included) that a frame that did not read may have
    // written.
    struct Range {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        std::size_t frame = 0;
    };
    std::vector<Range> unknown_;
};
