#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// Removes a printed receipt file only while its name still names that file.
// Between the print and the removal the point of sale may have put a new
// receipt under the same name; removing by name would lose it unprinted.
// The file is first renamed to a private name of the same folder (one atomic
// step that takes whatever the name holds), then looked at: the printed file
// is unlinked, any other is put back under its name.
class NamedFileRemoval {
  public:
    enum class Result {
        Removed,
        Replaced,  // another file holds the name: left in place
        Failed,    // error holds the system's error number
    };

    static Result remove(const std::filesystem::path& path, std::uint64_t device,
                         std::uint64_t inode, int& error);

    // The private names used on the way: a watch of the folder passes them over.
    static bool isPrivateName(const std::string& name);
};
