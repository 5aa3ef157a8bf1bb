#include "intake/WholeFileWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

std::filesystem::path WholeFileWriter::temporaryFor(const std::filesystem::path& target) {
    constexpr std::size_t kNameMax = 255;
    constexpr const char* kSuffix = ".tmp";
    const std::string name = target.filename().string();
    if (name.size() + std::strlen(kSuffix) <= kNameMax) {
        std::filesystem::path temporary = target;
        temporary += kSuffix;
        return temporary;
    }
    // A name near the system's limit has no room for the suffix: a short name
    // made from it (FNV-1a) stays the same for the same target, so a leftover
    // of an interrupted write is still found and replaced.
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : name) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return target.parent_path() / (std::string(".kastra-") + text + kSuffix);
}

WholeFileWriter::Result WholeFileWriter::write(const std::filesystem::path& target,
                                               const std::vector<unsigned char>& data, int* error,
                                               Sync sync, DiskCalls& calls) {
    const auto fail = [error](Result result, int number) {
        if (error != nullptr) {
            *error = number;
        }
        return result;
    };
    const std::filesystem::path temporary = temporaryFor(target);
    std::error_code ignored;
    // A leftover of an earlier, interrupted write.
    std::filesystem::remove(temporary, ignored);

    // Exclusive creation: whatever appears under the temporary name meanwhile,
    // a link included, is refused rather than followed.
    std::FILE* file = std::fopen(temporary.c_str(), "wbx");
    if (file == nullptr) {
        return fail(Result::CannotCreate, errno);
    }
    bool written = std::fwrite(data.data(), 1, data.size(), file) == data.size();
    if (written && sync != Sync::No) {
        written = std::fflush(file) == 0 && calls.syncData(::fileno(file), temporary);
    }
    const int writeError = errno;
    // Buffered bytes reach the disk on closing, so a full disk shows only here.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        const int number = !written ? writeError : errno;
        std::filesystem::remove(temporary, ignored);
        return fail(Result::WriteFailed, number);
    }
    if (!calls.rename(temporary, target)) {
        const int renameError = errno;
        std::filesystem::remove(temporary, ignored);
        return fail(Result::CannotCreate, renameError);
    }
    // The rename itself reaches the disk only with its folder.
    if (sync == Sync::Durable && !calls.syncFolder(target.parent_path())) {
        return fail(Result::NotSynced, errno);
    }
    return Result::Written;
}
