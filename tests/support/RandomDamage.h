#pragma once

// Damage of a file's bytes as a failing disk or a stray write leaves it,
// and the bytes a failing disk cannot read, drawn from a seeded generator: a
// run of a test damages the same way each time.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>

namespace receipt_test {

class RandomDamage {
  public:
    explicit RandomDamage(std::mt19937& random) : random_(random) {}

    // A number below `bound`.
    std::size_t below(std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
    }
    // One to `most` bits flipped, among the bytes from..to (not included).
    void flipBits(std::string& bytes, std::size_t from, std::size_t to, int most) {
        for (int flips = 1 + static_cast<int>(below(static_cast<std::size_t>(most))); flips > 0;
             --flips) {
            bytes[from + below(to - from)] ^= static_cast<char>(1 << below(8));
        }
    }
    // One to eight bits flipped anywhere.
    void flipBits(std::string& bytes) { flipBits(bytes, 0, bytes.size(), 8); }
    // A run of one to `most` bytes written over.
    void writeOver(std::string& bytes, std::size_t most) {
        const std::size_t at = below(bytes.size());
        const std::size_t length = std::min(1 + below(most), bytes.size() - at);
        for (std::size_t i = at; i < at + length; ++i) {
            bytes[i] = static_cast<char>(random_());
        }
    }

    // A run of one to `most` pieces of `size` bytes (pages, sectors) of a
    // file of `bytes` bytes, its last piece maybe shorter: its first byte
    // and the one after it.
    std::pair<std::size_t, std::size_t> pieces(std::size_t bytes, std::size_t size,
                                               std::size_t most) {
        const std::size_t first = below((bytes + size - 1) / size);
        const std::size_t count = 1 + below(most);
        return {first * size, std::min(bytes, (first + count) * size)};
    }

    // The sectors of `sector` bytes over one of the runs of `length` bytes
    // that start every `every` bytes from `first` in a file of `bytes` bytes
    // (a frame's header in a log): their first byte and the one after them.
    std::pair<std::size_t, std::size_t> sectorsOver(std::size_t bytes, std::size_t first,
                                                    std::size_t every, std::size_t length,
                                                    std::size_t sector) {
        const std::size_t at = first + every * below((bytes - first) / every);
        return {at / sector * sector,
                std::min(bytes, (at + length + sector - 1) / sector * sector)};
    }

  private:
    std::mt19937& random_;
};

}  // namespace receipt_test
