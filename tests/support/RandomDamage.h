#pragma once

// Damage of a file's bytes as a failing disk or a stray write leaves it,
// drawn from a seeded generator: a run of a test damages the same way each
// time.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>

namespace receipt_test {

class RandomDamage {
  public:
    explicit RandomDamage(std::mt19937& random) : random_(random) {}

    // A number below `bound`.
    std::size_t below(std::size_t bound) {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
    }
    // One to eight bits flipped.
    void flipBits(std::string& bytes) {
        for (int flips = 1 + static_cast<int>(below(8)); flips > 0; --flips) {
            bytes[below(bytes.size())] ^= static_cast<char>(1 << below(8));
        }
    }
    // A run of one to `most` bytes written over.
    void writeOver(std::string& bytes, std::size_t most) {
        const std::size_t at = below(bytes.size());
        const std::size_t length = std::min(1 + below(most), bytes.size() - at);
        for (std::size_t i = at; i < at + length; ++i) {
            bytes[i] = static_cast<char>(random_());
        }
    }

  private:
    std::mt19937& random_;
};

}  // namespace receipt_test
