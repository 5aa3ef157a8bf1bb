#pragma once

#include <string>
#include <vector>

// Frames built by hand in the tests, independent of the code under test.
namespace handbuilt {

using Bytes = std::vector<unsigned char>;

inline unsigned char hi(unsigned char cs) {
    return 0x30 + (cs >> 4);
}
inline unsigned char lo(unsigned char cs) {
    return 0x30 + (cs & 0x0F);
}

// 02 LEN NBL CMD DATA CS1 CS2 0A; cmd frames from library and data messages
// from the printer share this shape.
inline Bytes frame(unsigned char nbl, unsigned char cmd, const std::string& data = "") {
    std::string head{'\x02', static_cast<char>(0x23 + data.size()), static_cast<char>(nbl),
                     static_cast<char>(cmd)};
    head += data;
    Bytes bytes(head.begin(), head.end());
    unsigned char cs = 0;
    for (std::size_t i = 1; i < bytes.size(); ++i) {
        cs ^= bytes[i];
    }
    bytes.insert(bytes.end(), {hi(cs), lo(cs), 0x0A});
    return bytes;
}

inline Bytes ack(unsigned char nbl, unsigned char ste1, unsigned char ste2) {
    const unsigned char cs = nbl ^ ste1 ^ ste2;
    return {0x06, nbl, ste1, ste2, hi(cs), lo(cs), 0x0A};
}

inline Bytes join(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

}  // namespace handbuilt
