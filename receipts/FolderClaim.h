#pragma once

#include <filesystem>
#include <string>

#include "receipts/FileDescriptor.h"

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
    void release() { folder_.reset(); }
    bool held() const noexcept { return folder_.valid(); }

  private:
    FileDescriptor folder_;
};
