#pragma once

#include <cstdint>
#include <string>

// A fixed-point receipt number with limits: value counts units of
// 10^-decimals (1250 with 2 decimals is 12.50). A refused value raises an
// invalid-argument failure and leaves the number as it was.
class DOUBLE_NUMBER {
  public:
    DOUBLE_NUMBER() = default;
    // Limits are 64-bit so that an owner may negate any configured maximum.
    // decimals outside 0..9 are refused.
    DOUBLE_NUMBER(std::int64_t minimum, std::int64_t maximum, int decimalCount);
    virtual ~DOUBLE_NUMBER() = default;

    DOUBLE_NUMBER(const DOUBLE_NUMBER&) = default;
    DOUBLE_NUMBER& operator=(const DOUBLE_NUMBER&) = default;

    // The integer text of the number in units of the decimals.
    virtual void setValue(const std::string& field);
    virtual void setValue(const std::int32_t& number);

    // The printer's text of the number ("12.50"), or null when never set, so
    // that the printer command leaves the field out. Valid until the next
    // conversion of this number.
    operator wchar_t const*();

    std::int32_t value = 0;
    std::int64_t minValue = 0;
    std::int64_t maxValue = 0;
    int decimals = 0;
    std::wstring text;
    bool isSet = false;

  protected:
    std::int32_t readText(const std::string& field, const char* emptyText) const;
    // Range check in 64 bits; only an accepted value is stored.
    void store(std::int64_t number);
};
