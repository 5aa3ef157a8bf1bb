#pragma once

#include <string>

// Text of a system error number as the operator sees it: "No error" for 0,
// otherwise "Cod eroare: N: " followed by the system's description and CR LF.
// The description never depends on the process's locale.
std::string systemErrorText(int errorNumber);
