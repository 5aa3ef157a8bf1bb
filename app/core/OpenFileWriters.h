#pragma once

#include <cstdint>

// Whether some process has a file open for writing, found through Linux's
// /proc/<pid>/fd and /proc/<pid>/fdinfo. Processes whose descriptors we may
// not look into (another user's, without privileges) are passed over, so a
// false answer means "no writer that we can see".
namespace OpenFileWriters {

// The file is given by device and inode, so that a descriptor counts whatever
// name it was opened under.
bool AnyWriter(std::uint64_t device, std::uint64_t inode);

}  // namespace OpenFileWriters
