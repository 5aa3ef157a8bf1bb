#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "intake/PrintedFileJournal.h"

// A receipt file read whole through one descriptor, opened without following
// a link: who the file is (device, inode, size, time, SHA-256) and what it
// holds come from the very same read, so a file swapped under the name in
// between can neither be printed under another's identity nor pull in a
// receipt from outside the folder.
//
// A receipt is a few kilobytes; a file above kMaxBytes is no receipt and is
// refused before it is read whole (a huge or sparse file would otherwise
// fill the memory and hold the watch).
class ReceiptFile {
  public:
    static constexpr std::int64_t kMaxBytes = 1024 * 1024;

    // Nothing when the name is a link, no regular file, or cannot be read;
    // error then holds the system's error number (ELOOP for a link, EINVAL
    // for a folder, a pipe or a device, EFBIG above kMaxBytes).
    static std::optional<ReceiptFile> read(const std::filesystem::path& path, int& error);

    // Why a file is not printed, as its answer says it: the file cannot be
    // read (error: the errno of read(); EFBIG too big), or its name is no
    // text (EILSEQ).
    static std::string refusal(int error);

    const std::string& bytes() const noexcept { return bytes_; }
    const PrintedFileJournal::FileIdentity& identity() const noexcept { return identity_; }

  private:
    std::string bytes_;
    PrintedFileJournal::FileIdentity identity_;
};
