#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "device/AnswerParts.h"

// Reads the fields of a printer answer. Every read stays inside its part (a
// part that lacks its terminating zero or holds no byte at all is read as far
// as it goes), numbers are read without the process's locale, and a value
// that does not convert is recorded instead of thrown: the caller checks ok()
// once after its reads and reports error().
//
// Reads go either by index or through the cursor (operator>>), which starts
// at a given part and moves one part per field.
class AnswerReader {
  public:
    explicit AnswerReader(const AnswerParts& parts, std::size_t firstPart = 0);

    std::size_t count() const { return parts_.size(); }
    bool ok() const { return error_.empty(); }
    // The text of the first failed conversion; empty when all succeeded.
    const std::string& error() const { return error_; }

    // The part as a zero-terminated narrow string inside the answer storage;
    // "" for a missing part or one without its terminating zero.
    const char* text(std::size_t index) const;
    // The part's bytes before its first zero byte.
    std::string_view view(std::size_t index) const;
    // The part's text as a decimal number: leading white space skipped, the
    // longest prefix that forms a number taken. Records an error for a text
    // that does not begin with a number or one out of the range of a double.
    double number(std::size_t index);
    // The part's text as a base-10 integer: leading white space, an optional
    // sign, digits; a text without digits is 0. Records an error for a value
    // outside the range of an int instead of cutting it.
    int integer(std::size_t index);
    // The first two bytes packed as an option value (first byte in bits 0-15,
    // second in bits 16-31); missing bytes count as 0.
    unsigned int option(std::size_t index) const;
    // The part's first byte, 0 for an empty part.
    unsigned char firstByte(std::size_t index) const;

    AnswerReader& skip(std::size_t count = 1);
    AnswerReader& operator>>(double& value);
    AnswerReader& operator>>(const char*& value);
    AnswerReader& operator>>(char& value);
    // Option values of the result records are plain 32-bit codes.
    AnswerReader& operator>>(unsigned int& option);
    template <class Option>
    requires std::is_enum_v<Option> AnswerReader& operator>>(Option& value) {
        value = static_cast<Option>(option(next_++));
        return *this;
    }

    // The conversions on their own, for texts that are not answer parts.
    static std::optional<double> parseNumber(std::string_view text);
    static std::optional<int> parseInteger(std::string_view text);

  private:
    const std::vector<unsigned char>* part(std::size_t index) const;
    void fail(std::size_t index);

    const AnswerParts& parts_;
    std::size_t next_;
    std::string error_;
};
