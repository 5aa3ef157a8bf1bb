#pragma once

#include <string>
#include <string_view>

// Names of the ANAF files: one per Z report and one summary over a range,
// both carrying the printer's serial number and the owner's fiscal code.
class AnafFileName {
  public:
    // The serial number and the fiscal code come from the printer and become
    // part of a file name, so only printable ASCII without path separators and
    // without ".." is taken; anything else could name a file outside the
    // export folder.
    static bool isSafePart(std::string_view text) noexcept;

    // "A4203_" serial "_" code "_" z ".p7b"
    static std::wstring perZ(const std::string& serial, const std::string& code, int z);
    // "A4200_" serial "_" code "_" first "_" last ".p7b"
    static std::wstring summary(const std::string& serial, const std::string& code, int first,
                                int last);

    // A number as the names and the event texts write it: decimal, no
    // leading zeros, whatever the locale.
    static std::wstring number(int value);
};
