#pragma once

#include <string>
#include <vector>

#include "emulator/WireFormat.h"

namespace emulator {

// One well-formed command as the printer received it.
struct CommandRequest {
    unsigned char command = 0;
    unsigned char sequence = 0;
    Bytes data;

    std::vector<std::string> fields() const { return WireFormat::splitFields(data); }
    // The data up to its first ';' (all of it without one); the key that tells
    // apart the commands sharing one command byte.
    std::string firstField() const {
        const std::vector<std::string> all = fields();
        return all.empty() ? std::string() : all.front();
    }
    std::string text() const { return std::string(data.begin(), data.end()); }
};

}  // namespace emulator
