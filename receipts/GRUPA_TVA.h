#pragma once

#include <cstdint>
#include <string>

// The VAT group of a sale: a class letter 'A'..'F' (also given as 1..6), or a
// VAT rate in percent ("9%") that the fiscal receipt later turns into a class
// through the printer's rates.
struct GRUPA_TVA {
    // A refused text raises an invalid-argument failure and changes nothing.
    void setValue(const std::string& field);

    std::int32_t value = 'A';  // the printer's VAT class code
    bool isSet = false;
    bool isPercent = false;
    std::int32_t percent = 0;  // whole percent when isPercent; -1 after a class
};
