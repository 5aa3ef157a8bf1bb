#pragma once

#include "commands/CommandTypes.h"

// Daily, detailed daily and department reports: with or without zeroing the
// daily registers.
enum OptionZeroing : unsigned int {
    OptionZeroing_Without = 0x58,  // 'X'
    OptionZeroing_Zeroing = 0x5A,  // 'Z'
};

// Custom journal reads: "j0" reads the journal back to the caller, "j1" has
// the printer print it.
enum OptionStorageReport : unsigned int {
    OptionStorageReport_ReadBack = 0x0030006A,  // "j0"
    OptionStorageReport_Print = 0x0031006A,     // "j1"
};
