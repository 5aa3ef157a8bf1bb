/*
 * Builds the frames the emulated printer sends and splits the fields of the data it receives.
 * dataMessage lays out a frame with two placeholder checksum bytes and has resealDataMessage fill
 * them in. The ack's checksum is the XOR of its three payload bytes, written as two nibble
 * characters.
 */
#include "emulator/WireFormat.h"

#include <stdexcept>

namespace emulator {

unsigned char WireFormat::xorOf(const unsigned char* bytes, std::size_t count) {
    unsigned char cs = 0;
    for (std::size_t i = 0; i < count; ++i) {
        cs ^= bytes[i];
    }
    return cs;
}

Bytes WireFormat::ack(unsigned char nbl, unsigned char ste1, unsigned char ste2) {
    const unsigned char cs = nbl ^ ste1 ^ ste2;
    return {kAck, nbl, ste1, ste2, checksumHigh(cs), checksumLow(cs), kEtx};
}

Bytes WireFormat::dataMessage(unsigned char nbl, unsigned char cmd, const Bytes& data) {
    if (data.size() > kMaxData) {
        throw std::length_error("a printer message holds at most 220 data bytes");
    }
    Bytes message;
    message.reserve(data.size() + 7);
    message.push_back(kStx);
    // LEN fits in one byte because data is at most kMaxData; the two data bytes of finalMessage
    // give 0x25.
    message.push_back(static_cast<unsigned char>(kMinLen + data.size()));
    message.push_back(nbl);
    message.push_back(cmd);
    message.insert(message.end(), data.begin(), data.end());
    message.insert(message.end(), {0, 0, kEtx});
    resealDataMessage(message);
    return message;
}

Bytes WireFormat::finalMessage(unsigned char nbl, unsigned char cmd) {
    return dataMessage(nbl, cmd, {'@', ';'});
}

void WireFormat::resealDataMessage(Bytes& message) {
    const std::size_t n = message.size();
    // The XOR runs from LEN through the last data byte, skipping STX and the trailing CS1, CS2 and
    // ETX.
    const unsigned char cs = xorOf(message.data() + 1, n - 4);
    message[n - 3] = checksumHigh(cs);
    message[n - 2] = checksumLow(cs);
}

std::vector<std::string> WireFormat::splitFields(const Bytes& data) {
    std::vector<std::string> fields;
    if (data.empty()) {
        return fields;
    }
    std::string current;
    for (const unsigned char byte : data) {
        if (byte == ';') {
            fields.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(byte));
        }
    }
    // A last field is pushed only when there is no trailing ';': "a;;b" gives a, empty, b, while
    // "a;" gives just a.
    if (data.back() != ';') {
        fields.push_back(current);
    }
    return fields;
}

}  // namespace emulator
