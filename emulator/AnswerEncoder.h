#pragma once

#include <vector>

#include "emulator/Answer.h"
#include "emulator/WireFormat.h"

namespace emulator {

// Turns a handler's answer into the messages the printer sends, in order.
class AnswerEncoder {
  public:
    // The data field of a binary blob's header is these five characters, the
    // byte count in decimal and a closing ';' (e.g. "SIZE=40;"). The library
    // reads only the digits between them; the printer's own documentation
    // decides the rest, and a readable key=value field is the printer's style.
    static constexpr char kBlobCountPrefix[] = "SIZE=";
    static constexpr unsigned char kBlobCountSuffix = ';';
    static constexpr std::size_t kDigestSize = 32;

    // Answer::Kind::None gives no message. A binary blob gives two: the header
    // and the DER object followed by its digest.
    static std::vector<Bytes> encode(const Answer& answer, unsigned char nbl, unsigned char cmd);
    static Bytes blobHeader(unsigned char nbl, unsigned char cmd, std::size_t count);
    // SHA-256 through libcrypto, independent of the library's own digest code.
    static Bytes sha256(const Bytes& bytes);
};

}  // namespace emulator
