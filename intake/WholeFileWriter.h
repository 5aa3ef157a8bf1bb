#pragma once

#include <filesystem>
#include <vector>

// Puts a file in place whole or not at all: the bytes go to a temporary file
// of the same folder, which takes the final name only once all of them are
// written and closed. A failed or interrupted write never leaves a short file
// under the final name, and a link planted under the final name is replaced,
// never written through.
class WholeFileWriter {
  public:
    enum class Result {
        Written,
        CannotCreate,  // the temporary file could not be created, or not renamed
        WriteFailed,   // writing or closing the temporary file failed
    };

    // Whether the bytes and the new name must have reached the disk before
    // write returns: for records that must survive a power cut.
    enum class Sync { No, Durable };

    // On failure error (when given) receives the system's error number.
    static Result write(const std::filesystem::path& target, const std::vector<unsigned char>& data,
                        int* error = nullptr, Sync sync = Sync::No);

    // Puts a folder's own changes (names made, renamed or removed in it) on
    // the disk. False: error (when given) receives the system's error number.
    static bool syncFolder(const std::filesystem::path& folder, int* error = nullptr);

    // The temporary name used for target.
    static std::filesystem::path temporaryFor(const std::filesystem::path& target);
};
