#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// SHA-256 (FIPS 180-4), kept inside the library so that checking the digest of
// an electronic journal needs no crypto library on the host.
class SHA256 {
  public:
    static constexpr std::size_t kDigestSize = 32;
    using Digest = std::array<unsigned char, kDigestSize>;

    SHA256();

    void update(const unsigned char* data, std::size_t length);
    // Finishes the digest and tells whether it equals the 32 bytes given.
    bool compare(const unsigned char* expected);
    // Finishes the digest. Once finished, the object takes no more input.
    Digest digest();

  private:
    void processBlock(const unsigned char* block);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> block_{};
    std::size_t blockUsed_ = 0;
    std::uint64_t totalBytes_ = 0;
    bool finished_ = false;
    Digest digest_{};
};
