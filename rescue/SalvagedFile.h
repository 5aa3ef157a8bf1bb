#pragma once

// A file read as a tool that saves what a failing disk still holds reads it,
// where each read the disk fails may take it seconds (its own retries):
// in pieces of 64 KiB; a piece whose read fails is read again sector by
// sector (512 bytes) up to the first sector that fails, which is tried
// again twice, each after a wait (DiskCalls::waitToReadAgain), then given
// up. From there on the reads skip ahead, one sector at a time, each skip
// twice the one before, until a sector reads; then the edge of what failed
// is found from that side, read backward (pieces, then sectors, its last
// failing sector given up as the first), and the reads go on past it. As
// long as the sector before the last one given up reads, a probe or the
// reads back landed on another failing sector past readable ones: the reads
// go on backward to the next sector that fails, which ends the stretch
// instead (that other sector given up alone). What lies between the two
// sectors ending the stretch did not read: zeros stand in its place. So a
// stretch that fails costs some reads at each of its edges and one for each
// doubling of its size, whatever its size; readable bytes between two
// failing sectors of one stretch are given up with it (a page with a sector
// given up is lost whole anyway). A read that passed when
// tried again loses nothing. The file's size is the one the file system
// gives (fstat): a read that fails is never taken for its end. The file is
// only read, never written.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "rescue/UnreadBytes.h"

class DiskCalls;

class SalvagedFile {
  public:
    static constexpr std::size_t kPiece = 64 * 1024;
    static constexpr std::size_t kSector = 512;
    static constexpr int kTries = 3;
    // The longest the reads go on without a word, by DiskCalls::now (told
    // between reads: one read that takes longer delays it).
    static constexpr std::chrono::seconds kProgressEvery{5};

    // How far the reads reached (the furthest byte tried), of the file's
    // size, and how many bytes did not read so far (those given up, and
    // those between the first and the last read failing now).
    using Progress =
        std::function<void(std::uint64_t reached, std::uint64_t size, std::uint64_t unread)>;

    // The file `path` open as `fd`, read through `calls`, `progress` told
    // every kProgressEvery while it reads. Nothing (error says why, "cannot
    // be read: …") when its size cannot be told.
    static std::optional<SalvagedFile> read(int fd, const std::filesystem::path& path,
                                            DiskCalls& calls, std::string& error,
                                            const Progress& progress = {});

    // Every byte of the file, zeros where it did not read.
    const std::string& bytes() const { return bytes_; }
    const UnreadBytes& unread() const { return unread_; }
    // It holds bytes, and not one of them read; the error of its last read.
    bool readNone() const { return !bytes_.empty() && unreadSize_ == bytes_.size(); }
    int error() const { return error_; }

  private:
    class Reader;

    SalvagedFile() = default;

    std::string bytes_;
    UnreadBytes unread_;
    std::uint64_t unreadSize_ = 0;
    int error_ = 0;
};
