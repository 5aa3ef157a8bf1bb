#pragma once

// The bytes of a file that the disk would not give (see SalvagedFile), as
// ranges: what they held is unknown, and nothing that lies over them is
// believed.

#include <cstdint>
#include <map>

class UnreadBytes {
  public:
    // The bytes from..to (not included) did not read.
    void add(std::uint64_t from, std::uint64_t to);
    // A byte from..to (not included) did not read.
    bool within(std::uint64_t from, std::uint64_t to) const;
    bool empty() const { return ranges_.empty(); }
    // The pieces of the file that hold a byte that did not read: the bytes
    // before `first` one piece, then every `size` bytes from there on one.
    std::uint64_t pieces(std::uint64_t first, std::uint64_t size) const;

  private:
    // From, to; apart, none touching the next.
    std::map<std::uint64_t, std::uint64_t> ranges_;
};
