#pragma once

#include <filesystem>
#include <string>

#include "intake/DiskCalls.h"
#include "intake/FileDescriptor.h"

// One watch per receipt folder: a watch claims its folder for as long as it
// runs, and a second watch of the same folder (another process, the other
// scan path in this process, a second start by mistake) is refused instead
// of printing every receipt on a second printer.
//
// The claim is an exclusive lock on the folder itself, taken without
// waiting, so it needs no file in the folder (which a watch would read as a
// receipt) and no write access to it; it is held by the open descriptor and
// goes with the process, a crashed watch included. Every watch of a folder
// must take it: the library's folder watch and the application's scan alike.
class FolderClaim {
  public:
    // False when the folder cannot be opened or another watch holds it;
    // error then says which, with the system's text.
    bool claim(const std::filesystem::path& folder, std::string& error);
    void release() { held_.reset(); }
    bool held() const noexcept { return held_.valid(); }
    // Whether the folder claimed still goes by its name. Held open by the
    // claim, a folder removed or moved away sends no event of its own, and a
    // folder made anew under the name is not claimed: the watch claims it
    // again and hears its events anew.
    bool current() const;
    const std::filesystem::path& folder() const noexcept { return folder_; }
    // Syncs the claimed folder through the descriptor the claim holds: its
    // watch hears no open of its own folder. False when nothing is held.
    bool sync(DiskCalls& calls) const;

  private:
    FileDescriptor held_;
    std::filesystem::path folder_;
};
