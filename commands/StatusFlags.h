#pragma once

#include <array>
#include <cstddef>

#include "commands/RegisterRecords.h"

// Where each flag of StatusRes comes from: one bit of one of the printer's
// status bytes. The receipt side and the application address flags by number,
// the index into this table.
struct StatusFlag {
    unsigned char statusByte;
    unsigned char bit;
    unsigned char StatusRes::*field;
    const char* name;
};

inline constexpr std::size_t kStatusFlagCount = 38;
// Bytes the status answer must carry for every flag to have its bit.
inline constexpr std::size_t kStatusByteCount = 7;

extern const std::array<StatusFlag, kStatusFlagCount> kStatusFlags;

// Flag `number` of the record, 0 for a number past the last flag.
unsigned char statusFlag(const StatusRes& status, std::size_t number);

// Sets every flag from the status bytes; a byte past `count` reads as 0.
void setStatusFlags(StatusRes& status, const unsigned char* bytes, std::size_t count);
