#pragma once

#include <optional>
#include <string>

#include "emulator/Fault.h"

namespace emulator {

// Faults written as text, one a line, as the kastra-emulator program takes
// them on its standard input: a word, its numbers, then optionally
// "on B" (a command byte in hex) and "at N" (the N-th such exchange).
//   silence 7000          drop on 31 at 3          busy 5
class FaultLine {
  public:
    // The fault a line asks for; nullopt with error set when it asks for none.
    static std::optional<Fault> parse(const std::string& line, std::string& error);
    // A line that parse() reads back as the same fault.
    static std::string describe(const Fault& fault);
    // The words and what each does, one a line, for --help.
    static std::string help();
};

}  // namespace emulator
