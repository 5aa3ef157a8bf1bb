#pragma once

// A file read as a tool that saves what a failing disk still holds reads it:
// in pieces of 64 KiB; a piece whose read fails is read again sector by
// sector (512 bytes), and a sector whose read fails is tried again twice,
// each after a wait (DiskCalls::waitToReadAgain), then given up: its bytes
// did not read, zeros stand in their place, and every other byte is read. A
// read that passed when tried again loses nothing. The file's size is the
// one the file system gives (fstat): a read that fails is never taken for
// its end. The file is only read, never written. The cost is linear in its
// size, and in its sectors that fail (three reads and two waits each).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "rescue/UnreadBytes.h"

class DiskCalls;

class SalvagedFile {
  public:
    static constexpr std::size_t kPiece = 64 * 1024;
    static constexpr std::size_t kSector = 512;
    static constexpr int kTries = 3;

    // The file `path` open as `fd`, read through `calls`. Nothing (error says
    // why, "cannot be read: …") when its size cannot be told.
    static std::optional<SalvagedFile> read(int fd, const std::filesystem::path& path,
                                            DiskCalls& calls, std::string& error);

    // Every byte of the file, zeros where it did not read.
    const std::string& bytes() const { return bytes_; }
    const UnreadBytes& unread() const { return unread_; }
    // It holds bytes, and not one of them read; the error of its last read.
    bool readNone() const { return !bytes_.empty() && unreadSize_ == bytes_.size(); }
    int error() const { return error_; }

  private:
    SalvagedFile() = default;

    std::string bytes_;
    UnreadBytes unread_;
    std::uint64_t unreadSize_ = 0;
    int error_ = 0;
};
