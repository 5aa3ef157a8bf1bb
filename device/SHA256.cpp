/*
 * Computes a SHA-256 digest incrementally. update copies bytes into a 64-byte block and compresses
 * each full block into the eight-word state through processBlock. digest pads the last block with
 * the bit length, produces the output once and caches it. After digest or compare the object is
 * finished: further update calls are ignored and digest returns the same bytes.
 */
#include "device/SHA256.h"

#include <algorithm>
#include <cstring>

namespace {

// The eight words every new object's state starts from.
constexpr std::array<std::uint32_t, 8> kInitialHash = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// One word is added in each of processBlock's 64 rounds.
constexpr std::array<std::uint32_t, 64> kRoundConstants = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Callers pass n from 2 to 25, so the left shift by 32 - n is never a shift by 32.
constexpr std::uint32_t rotr(std::uint32_t x, unsigned n) {
    return (x >> n) | (x << (32U - n));
}

}  // namespace

SHA256::SHA256() : state_(kInitialHash) {}

void SHA256::update(const unsigned char* data, std::size_t length) {
    // Once digest has run, further bytes are ignored rather than altering the cached result.
    if (finished_) {
        return;
    }
    // Counted up front for the bit length written during padding.
    totalBytes_ += length;
    while (length > 0) {
        const std::size_t take = std::min(length, block_.size() - blockUsed_);
        std::memcpy(block_.data() + blockUsed_, data, take);
        blockUsed_ += take;
        data += take;
        length -= take;
        // A block is compressed as soon as it fills, so at most 63 bytes wait between calls.
        if (blockUsed_ == block_.size()) {
            processBlock(block_.data());
            blockUsed_ = 0;
        }
    }
}

SHA256::Digest SHA256::digest() {
    if (finished_) {
        return digest_;
    }
    const std::uint64_t bitLength = totalBytes_ * 8U;
    // Padding begins with a single 1 bit (0x80) directly after the data.
    block_[blockUsed_++] = 0x80;
    // The last 8 bytes hold the length; if the 0x80 left fewer free, this block is closed with
    // zeros and a fresh one carries the length, so 55 data bytes fit one block and 56 need two.
    if (blockUsed_ > block_.size() - 8) {
        std::fill(block_.begin() + static_cast<std::ptrdiff_t>(blockUsed_), block_.end(), 0);
        processBlock(block_.data());
        blockUsed_ = 0;
    }
    std::fill(block_.begin() + static_cast<std::ptrdiff_t>(blockUsed_), block_.end() - 8, 0);
    // The bit length is stored big-endian, its low byte in the last position.
    for (int i = 0; i < 8; ++i) {
        block_[block_.size() - 1 - static_cast<std::size_t>(i)] =
            static_cast<unsigned char>(bitLength >> (8 * i));
    }
    processBlock(block_.data());
    // Each state word is written out most significant byte first.
    for (std::size_t i = 0; i < state_.size(); ++i) {
        for (std::size_t b = 0; b < 4; ++b) {
            digest_[i * 4 + b] = static_cast<unsigned char>(state_[i] >> (24 - 8 * b));
        }
    }
    // Later digest and compare calls return this cached value.
    finished_ = true;
    return digest_;
}

bool SHA256::compare(const unsigned char* expected) {
    // Finalises the hash, so an update after compare has no effect; expected must hold as many
    // bytes as the digest.
    const Digest actual = digest();
    return std::equal(actual.begin(), actual.end(), expected);
}

void SHA256::processBlock(const unsigned char* block) {
    std::array<std::uint32_t, 64> w{};
    // Sixteen big-endian words come from the 64-byte block and are then expanded to 64 words.
    for (std::size_t t = 0; t < 16; ++t) {
        w[t] = (std::uint32_t{block[t * 4]} << 24) | (std::uint32_t{block[t * 4 + 1]} << 16) |
               (std::uint32_t{block[t * 4 + 2]} << 8) | std::uint32_t{block[t * 4 + 3]};
    }
    for (std::size_t t = 16; t < 64; ++t) {
        const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    // In each round t1 and t2 feed the new a and e while the other words shift down one place.
    for (std::size_t t = 0; t < 64; ++t) {
        const std::uint32_t sum1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        const std::uint32_t choose = (e & f) ^ (~e & g);
        const std::uint32_t t1 = h + sum1 + choose + kRoundConstants[t] + w[t];
        const std::uint32_t sum0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        const std::uint32_t t2 = sum0 + majority;
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Adding the round result to the previous state chains this block to all earlier ones.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}
