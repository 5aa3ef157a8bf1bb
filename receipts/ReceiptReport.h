#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "intake/DiskCalls.h"

// Writes the answer file of one receipt file: "BONOK = 1", or "BONOK = 0" and
// the error text, every line ended by CR LF, into the answer folder under the
// receipt file's own name. The folder is fixed when the report is built. An
// answer reported written is on the disk: its bytes synced before it takes
// its name and its folder synced after, so that the caller may let the
// receipt file go. One whose folder could not be synced is under its name
// but reported as not written: the receipt file stays until it is.
class ReceiptReport {
  public:
    explicit ReceiptReport(std::wstring answerFolder, DiskCalls& calls = DiskCalls::real());

    // name is the receipt file's name without any folder. A name that would
    // leave the answer folder ("", ".", "..", or one holding a separator)
    // gets no answer file. note, for a receipt that printed otherwise than
    // asked (its confirmation lost, the rest paid in cash, printed earlier),
    // follows "BONOK = 1" on a line of its own. Returns the system's text
    // when the answer file could not be written, else nothing. Throws only
    // for a text that is no valid Unicode.
    std::string GenerateCurrentReceiptReport(const std::wstring& name, bool succeeded,
                                             const std::string& error,
                                             const std::string& note = {}) const;

    // Writes an answer's content under the file name given as bytes (a
    // receipt file's name need not be text); the same rules and result.
    std::string write(const std::filesystem::path& name, const std::string& content) const;
    // Where the answer of the file named so goes; nothing for a name that
    // gets no answer file.
    std::optional<std::filesystem::path> target(const std::filesystem::path& name) const;

    // The answer file's content.
    static std::string content(bool succeeded, const std::string& error,
                               const std::string& note = {});

    const std::wstring& answerFolder() const noexcept { return answerFolder_; }
    // The file-system calls its answers go through.
    DiskCalls& diskCalls() const noexcept { return calls_; }

  private:
    std::wstring answerFolder_;
    DiskCalls& calls_;
};
