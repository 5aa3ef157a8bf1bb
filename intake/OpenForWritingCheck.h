#pragma once

#include <cstdint>

// Tells whether some process holds a file open for writing, by looking
// through /proc/<pid>/fd and the access mode in /proc/<pid>/fdinfo. Processes
// whose descriptors this user may not see are passed over: the check answers
// for what the system lets us tell, and the settling time covers the rest.
class OpenForWritingCheck {
  public:
    static bool isOpenForWriting(std::uint64_t device, std::uint64_t inode);
};
