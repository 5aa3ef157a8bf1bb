#pragma once

#include <string>

// The article group (category) of a sale, 1 to 6. Passed to the printer only
// when set.
struct GRUPA_ARTICOLE {
    // A refused text raises an invalid-argument failure and changes nothing.
    void setValue(const std::string& field);

    double value = 0;
    bool isSet = false;
};
