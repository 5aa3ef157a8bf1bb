#pragma once

// Reads of a byte range of one file refused with EIO in the read calls
// themselves (pread64, pread), as a failing disk refuses them: whatever
// reads the file (SQLite, the rescue) meets the refusal as the system gives
// it. The calls are interposed in the test program (RefusedSystemReads.cpp), and
// in any program started with the shim kastra-refused-reads.so in
// LD_PRELOAD, which takes its range from KASTRA_REFUSED_READS
// ("<file> <offset> <length>", refused every time) and, when
// KASTRA_REFUSED_READS_COUNT names a file, writes there at the program's end
// how many reads it refused.

#include <cstdint>
#include <filesystem>

namespace receipt_test {

class RefusedSystemReads {
  public:
    // Every read of `file` (the file under that name now, whatever name it
    // is read by) that touches [offset, offset + length) fails, the next
    // `times` of them (every one when negative).
    RefusedSystemReads(const std::filesystem::path& file, std::int64_t offset, std::int64_t length,
                       int times = -1);
    // Reads pass again.
    ~RefusedSystemReads();
    RefusedSystemReads(const RefusedSystemReads&) = delete;
    RefusedSystemReads& operator=(const RefusedSystemReads&) = delete;

    // Reads refused so far.
    static int refused();
};

}  // namespace receipt_test
