#pragma once

#include <string>

// The department of a sale, 1 to 20. Passed to the printer only when set.
struct NUMAR_DEPARTAMENT {
    // A refused text raises an invalid-argument failure and changes nothing.
    void setValue(const std::string& field);

    double value = 0;
    bool isSet = false;
};
