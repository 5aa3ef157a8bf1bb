#pragma once

#include <cstdint>

// SQLite's file system as the default one is, with the reads the disk
// refused counted on the thread that asked for them. SQLite answers a read
// refused with EIO inside a statement as damage ("malformed"), and within a
// transaction keeps answering so with no read at all: the count, taken at
// the start of a piece of work, tells the two apart, however often the same
// read fails.
class RefusalCountingVfs {
  public:
    // The name to open a database through (registered at the first call).
    static const char* fileSystem();
    // Reads refused on this thread so far.
    static std::uint64_t count() noexcept;
    // The system's error of the last of them.
    static int lastError() noexcept;
};
