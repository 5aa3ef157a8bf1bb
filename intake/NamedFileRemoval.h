#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "intake/DiskCalls.h"

// Removes or moves a printed receipt file only while its name still names
// that file. Between the print and the removal the point of sale may have put
// a new receipt under the same name; removing or moving by name would lose it
// unprinted. The file is first renamed to a private name of the same folder
// (one atomic step that takes whatever the name holds), then looked at: the
// printed file is unlinked or moved on, any other is put back under its name.
class NamedFileRemoval {
  public:
    enum class Result {
        Removed,   // gone from its name (unlinked, or moved to the destination)
        Replaced,  // another file holds the name: left in place
        Failed,    // error holds the system's error number
    };

    // Only the removal's calls go to `calls`; syncing the folder after it is
    // the caller's.
    static Result remove(const std::filesystem::path& path, std::uint64_t device,
                         std::uint64_t inode, int& error, DiskCalls& calls = DiskCalls::real());
    // The same, renamed to destination (which it replaces) instead of
    // unlinked; on another file system it fails and stays under its name.
    static Result move(const std::filesystem::path& path, const std::filesystem::path& destination,
                       std::uint64_t device, std::uint64_t inode, int& error,
                       DiskCalls& calls = DiskCalls::real());

    // The private names used on the way: a watch of the folder passes them over.
    static bool isPrivateName(const std::string& name);

  private:
    // Takes the file aside and, when it is the one given, does finish to it
    // under its private name; otherwise, or when finish fails, puts it back.
    static Result takeAside(const std::filesystem::path& path, std::uint64_t device,
                            std::uint64_t inode, int& error, DiskCalls& calls,
                            const std::function<bool(const std::filesystem::path&)>& finish);
};
