/*
 * Gives each answer shape its own builder. dataMessage frames a payload, finalMessage fixes that
 * payload to "@;", and ack builds the short status answer. join and text glue pieces and raw text
 * into one byte vector.
 */
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

// Printer answers written out byte by byte for tests, apart from the
// library's own frame code.
namespace wire {

using Bytes = std::vector<unsigned char>;

inline void appendChecksum(Bytes& bytes, unsigned char cs) {
    // Each checksum nibble is sent as 0x30 plus its value, so 0x5A becomes 0x35 0x3A.
    bytes.push_back(static_cast<unsigned char>(0x30 + (cs >> 4)));
    bytes.push_back(static_cast<unsigned char>(0x30 + (cs & 0x0F)));
}

// 0x02 LEN NBL CMD DATA CS1 CS2 0x0A, LEN = total length + 28.
inline Bytes dataMessage(unsigned char nbl, unsigned char cmd, std::string_view data) {
    Bytes bytes;
    bytes.reserve(data.size() + 7);
    for (const unsigned char c :
         {std::uint8_t{0x02}, static_cast<std::uint8_t>(0x23 + data.size()), nbl, cmd}) {
        bytes.push_back(c);
    }
    for (const char c : data) {
        bytes.push_back(static_cast<unsigned char>(c));
    }
    unsigned char cs = 0;
    // The XOR starts after the leading 0x02 and covers LEN, NBL, CMD and the data; with empty
    // data, NBL 0 and CMD 0x31, LEN 0x23 gives 0x23^0x31 = 0x12.
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        cs ^= bytes[i];
    }
    appendChecksum(bytes, cs);
    bytes.push_back(0x0A);
    return bytes;
}

inline Bytes finalMessage(unsigned char nbl, unsigned char cmd) {
    return dataMessage(nbl, cmd, "@;");
}

inline Bytes ack(unsigned char nbl, unsigned char ste1 = 0x30, unsigned char ste2 = 0x30) {
    Bytes bytes = {0x06, nbl, ste1, ste2};
    appendChecksum(bytes, static_cast<unsigned char>(nbl ^ ste1 ^ ste2));
    bytes.push_back(0x0A);
    return bytes;
}

inline Bytes join(std::initializer_list<Bytes> pieces) {
    Bytes all;
    for (const Bytes& piece : pieces) {
        all.insert(all.end(), piece.begin(), piece.end());
    }
    return all;
}

inline Bytes text(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

}  // namespace wire
