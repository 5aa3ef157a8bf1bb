#pragma once

#include "receipts/CommandDetector.h"

#include <string>
#include <string_view>
#include <vector>

// Classifies one receipt line by its encoding and cuts it into fields; the
// first field is the command key that the decoder looks up. A receipt owns
// one splitter and hands it its argument list and error text.
class ReceiptLineSplitter {
  public:
    // The line's eTipCodare. arguments are emptied first and receive the
    // fields; an unrecognised line replaces errorText with its message. The
    // "84," and "54," lines are rewritten in place.
    int GetCurrentCommandArguments(std::string& line, std::vector<std::string>& arguments,
                                   std::string& errorText) const;

    // Replaces every four-character sequence "[\t]" (bracket, backslash, t,
    // bracket; not a TAB) by "^".
    static void ReplaceTabs(std::string& line);

    // Fields between delimiters; an empty field counts except after the last
    // delimiter. No quoting: a delimiter always splits.
    static void split(std::string_view line, char delimiter, std::vector<std::string>& fields);

    const CommandDetector& detector() const noexcept { return detector_; }

  private:
    CommandDetector detector_;
};
