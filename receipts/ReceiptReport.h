#pragma once

#include <string>

// Writes the answer file of one receipt file: "BONOK = 1", or "BONOK = 0" and
// the error text, every line ended by CR LF, into the answer folder under the
// receipt file's own name. The folder is fixed when the report is built.
class ReceiptReport {
  public:
    explicit ReceiptReport(std::wstring answerFolder);

    // name is the receipt file's name without any folder. A name that would
    // leave the answer folder ("", ".", "..", or one holding a separator)
    // gets no answer file. A file that cannot be written is silently missing.
    // Throws only for a text that is no valid Unicode.
    void GenerateCurrentReceiptReport(const std::wstring& name, bool succeeded,
                                      const std::string& error) const;

    // The answer file's content.
    static std::string content(bool succeeded, const std::string& error);

    const std::wstring& answerFolder() const noexcept { return answerFolder_; }

  private:
    std::wstring answerFolder_;
};
