#pragma once

#include "HandBuiltFrames.h"
#include "emulator/PrinterEmulator.h"

namespace handbuilt {

// Everything the printer sends for these bytes, delays ignored.
inline Bytes answerTo(emulator::PrinterEmulator& printer, const Bytes& input) {
    Bytes out;
    for (const emulator::Emission& emission : printer.receive(input)) {
        out.insert(out.end(), emission.bytes.begin(), emission.bytes.end());
    }
    return out;
}

}  // namespace handbuilt
