#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "intake/DiskCalls.h"
#include "intake/PrintedFileJournal.h"

// Removes or moves a printed receipt file only while its name still names
// that file. Between the print and the removal the point of sale may have put
// a new receipt under the same name; removing or moving by name would lose it
// unprinted. The file is first renamed into a private folder of the same
// folder, keeping its own name (one atomic step that takes whatever the name
// holds), then looked at: the printed file is unlinked or moved on, any other
// is put back under its name, or beside it when yet another file took the
// name meanwhile.
//
// The private folder is named ".kastra-removing-<boot>-<start>-<pid>-<n>":
// the process that owns it (its id, its start time since boot, and the boot)
// and a counter. A process killed halfway leaves it behind; settleLeftovers()
// finishes what such a process left, once it is gone.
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

    // Who owns a private folder.
    struct Owner {
        std::string boot;         // the first characters of the system's boot id
        std::uint64_t start = 0;  // the process's start time, in ticks since boot
        pid_t pid = 0;
    };
    static Owner self();
    // The private folder name of owner's n-th removal.
    static std::string privateName(const Owner& owner, unsigned n);

    // What settleLeftovers() did with one file found under a private name.
    struct Leftover {
        enum class Outcome {
            Finished,  // printed: finish() removed or moved it
            // Back in the folder, under `name`: not printed, or printed and
            // finish failed (then the record still knows it as printed).
            Restored,
            // Still under its private name; error says why, or recordError
            // when the record could not tell whether it printed.
            Failed,
        };
        Outcome outcome = Outcome::Failed;
        std::string original;  // the name it was taken from
        // Where it is now, in the folder: its name there (Restored), or its
        // private folder and name (Failed).
        std::string name;
        int error = 0;
        std::string recordError;
    };
    // Settles what processes that are gone left under private names in
    // folder (the private folders of live processes are left alone). A file
    // the record knows as printed is handed to finish (with its private path
    // and what the record holds) to be removed or moved, and forgotten by the
    // record once it is; any other goes back under its name, or beside it
    // when the name is taken, to be printed as usual. One the record cannot
    // be read for stays under its private name (Failed, recordError). Run
    // before the folder is first listed: a file put back is then taken like
    // any other.
    using Finish = std::function<bool(const std::filesystem::path& aside, const std::string& name,
                                      const PrintedFileJournal::PrintedFile& printed)>;
    static std::vector<Leftover> settleLeftovers(const std::filesystem::path& folder,
                                                 PrintedFileJournal& journal, const Finish& finish,
                                                 DiskCalls& calls = DiskCalls::real());

  private:
    // Takes the file aside and, when it is the one given, does finish to it
    // under its private name; otherwise, or when finish fails, puts it back.
    static Result takeAside(const std::filesystem::path& path, std::uint64_t device,
                            std::uint64_t inode, int& error, DiskCalls& calls,
                            const std::function<bool(const std::filesystem::path&)>& finish);
    // Puts a file taken aside back into folder under name, or beside it
    // under a free name; the name it got, or nothing with errno set.
    static std::optional<std::string> putBack(const std::filesystem::path& aside,
                                              const std::filesystem::path& folder,
                                              const std::string& name, DiskCalls& calls);
    static std::optional<Owner> ownerOf(const std::string& privateFolder);
    static bool alive(const Owner& owner);
};
