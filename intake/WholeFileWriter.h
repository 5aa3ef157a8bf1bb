#pragma once

#include <filesystem>
#include <vector>

#include "intake/DiskCalls.h"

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
        // Under its name, but its folder could not be synced (Sync::Durable
        // only): a power cut may still take the name away.
        NotSynced,
    };

    // What must have reached the disk before write returns. Data: the bytes,
    // before they take the name, so that a power cut never leaves the name
    // on an empty file; the caller syncs the folder, once for a burst of
    // files. Durable: the bytes and the new name.
    enum class Sync { No, Data, Durable };

    // On failure error (when given) receives the system's error number.
    static Result write(const std::filesystem::path& target, const std::vector<unsigned char>& data,
                        int* error = nullptr, Sync sync = Sync::No,
                        DiskCalls& calls = DiskCalls::real());

    // The temporary name used for target.
    static std::filesystem::path temporaryFor(const std::filesystem::path& target);
};
