#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "device/OptionMessageType.h"

// Builds one command string for the command engine: the command byte, the
// message type, the readable name and, after "*&", the data fields.
//
// Every value that comes from a caller is checked here, once for all
// commands: a ';' would start another field, a control byte or a character
// above 0xFF would reach the printer as something else, and a number that is
// not finite has no written form. The first such field makes the command
// invalid; it is then never sent.
class CommandBuilder {
  public:
    enum class Pad { Left, Right };

    CommandBuilder(unsigned char commandByte, OptionMessageType type, std::wstring_view name);

    // A caller's text; null writes nothing.
    CommandBuilder& text(const wchar_t* value);
    // A caller's text padded with blanks to at least `width` characters
    // (never cut). Pad::Right writes the blanks after the text.
    CommandBuilder& paddedText(const wchar_t* value, std::size_t width, Pad side = Pad::Right);
    // An item name (or its unit), padded like paddedText. The printer takes a
    // grave accent in a name as the end of the name and the start of its
    // unit, so one there is refused like a ';'.
    CommandBuilder& nameText(const wchar_t* value, std::size_t width);
    // A number in fixed notation with the given decimals (a negative count
    // means 6, as for a stream).
    CommandBuilder& fixed(double value, int decimals);
    // A number in general notation with up to 6 significant digits.
    CommandBuilder& general(double value);
    // A non-negative number in fixed notation, zero-filled on the left to at
    // least `width` characters ("0001.50000"). A negative number would come
    // out as "00-1", so it is refused like a value that is not finite.
    CommandBuilder& zeroFilled(double value, int decimals, int width);
    // A whole number, zero-filled to at least `width` digits.
    CommandBuilder& integer(long long value, int width = 0);
    // An option value: up to four characters packed 16 bits each, the first
    // in the lowest bits, written up to the first zero character.
    CommandBuilder& option(unsigned long long packed);
    // Characters of the command's own format (separators, prefixes); never
    // a caller's value.
    CommandBuilder& literal(std::wstring_view characters);
    CommandBuilder& separator() { return literal(L";"); }
    // Marks the command as having data even if no field follows ("*&" alone).
    CommandBuilder& data();

    // Refuses the command with the given field text (a value the member found
    // out of its range).
    CommandBuilder& refuse(std::wstring_view field);

    bool valid() const { return !invalid_; }
    // The offending field as narrow text, for the operator's message.
    std::string invalidField() const;
    const std::wstring& str() const { return command_; }
    OptionMessageType type() const { return type_; }

    // The characters of a packed option value.
    static std::wstring optionText(unsigned long long packed);
    // True when every character of value can go into a command's text field:
    // 0x20 to 0xFF, the field separator ';' excepted.
    static bool isPrinterText(std::wstring_view value);
    // The same for an item's name or unit, which the printer splits at a
    // grave accent: one there is refused too.
    static bool isNameText(std::wstring_view value);
    // A number as the operator reads it in a refusal: "21", "2.5", plain
    // digits while they are few ("100000", not "1e+05"), "nan", "inf".
    static std::wstring numberText(double value);

  private:
    void append(std::wstring_view checkedValue);
    std::optional<std::wstring> fixedText(double value, int decimals);
    bool check(std::wstring_view value);

    std::wstring command_;
    OptionMessageType type_;
    bool hasData_ = false;
    bool invalid_ = false;
    std::wstring invalidField_;
};
