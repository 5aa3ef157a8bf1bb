/*
 * Checks the SHA256 class against expected digests, feeding each message in several chunk sizes so
 * the result cannot depend on how update calls split the input. It also checks that compare tells
 * a matching digest from one that differs in a single bit.
 */
#include "device/SHA256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Writes each digest byte as two lowercase hex digits, high nibble first, so 0xBA becomes "ba" and
// a 32-byte digest gives 64 characters.
std::string hexOf(const SHA256::Digest& digest) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : digest) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    return text;
}

SHA256::Digest digestInChunks(const std::string& message, std::size_t chunk) {
    SHA256 sha;
    // Feeds consecutive slices of at most chunk bytes: a 10-byte message in chunks of 7 goes in as
    // 7 then 3, and an empty message makes no update call at all.
    for (std::size_t at = 0; at < message.size(); at += chunk) {
        const std::size_t n = std::min(chunk, message.size() - at);
        sha.update(reinterpret_cast<const unsigned char*>(message.data() + at), n);
    }
    return sha.digest();
}

TEST(SHA256Test, MatchesKnownDigests) {
    struct Row {
        std::string message;
        const char* digest;
    };
    // 55 bytes is the longest message whose padding byte and 8-byte length still fit in its
    // 64-byte block; 56 needs a second block, 64 fills one exactly, and 119 hits the same edge one
    // block later.
    const Row rows[] = {
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        // Lengths around the padding boundaries of a 64-byte block.
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Row& row : rows) {
        // A chunk of size()+1 hands the whole message over in a single update call.
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, row.message.size() + 1}) {
            EXPECT_EQ(hexOf(digestInChunks(row.message, chunk)), row.digest)
                << row.message.size() << " bytes in chunks of " << chunk;
        }
    }
}

TEST(SHA256Test, CompareTellsWhetherTheDigestMatches) {
    const std::string message = "abc";
    SHA256 reference;
    reference.update(reinterpret_cast<const unsigned char*>(message.data()), message.size());
    SHA256::Digest expected = reference.digest();

    SHA256 same;
    same.update(reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EXPECT_TRUE(same.compare(expected.data()));

    // Flipping the lowest bit of the last byte makes the expected digest differ from the real one
    // in exactly one bit.
    expected[31] ^= 0x01;
    SHA256 other;
    other.update(reinterpret_cast<const unsigned char*>(message.data()), message.size());
    EXPECT_FALSE(other.compare(expected.data()));
}

}  // namespace
