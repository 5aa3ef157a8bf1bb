/*
 * Encodes an Answer as the printer's wire messages, all carrying the command's sequence number
 * nbl, with data messages also carrying cmd. A series becomes one message per entry plus the final
 * message. A blob becomes a header with the byte count, then the DER object with its SHA-256
 * digest appended.
 */
#include "emulator/AnswerEncoder.h"

#include <openssl/evp.h>

#include <charconv>
#include <stdexcept>
#include <string>

namespace emulator {

std::vector<Bytes> AnswerEncoder::encode(const Answer& answer, unsigned char nbl,
                                         unsigned char cmd) {
    switch (answer.kind) {
        case Answer::Kind::None:
            return {};
        case Answer::Kind::Ack:
            return {WireFormat::ack(nbl, answer.ste1, answer.ste2)};
        case Answer::Kind::Data:
            return {WireFormat::dataMessage(nbl, cmd, answer.data)};
        case Answer::Kind::AckPlus: {
            std::vector<Bytes> messages;
            for (const SeriesMessage& message : answer.messages) {
                messages.push_back(message.isAck ? WireFormat::ack(nbl, message.ste1, message.ste2)
                                                 : WireFormat::dataMessage(nbl, cmd, message.data));
            }
            messages.push_back(WireFormat::finalMessage(nbl, cmd));
            return messages;
        }
        case Answer::Kind::Blob: {
            // The header's count covers the digest too: 8 DER bytes (4 wrapper plus 4 content) and
            // 32 digest bytes give a count of 40.
            Bytes body = answer.der;
            const Bytes digest = sha256(answer.der);
            body.insert(body.end(), digest.begin(), digest.end());
            return {blobHeader(nbl, cmd, body.size()), body};
        }
    }
    // Reached only for a kind value outside the enumerators, which gives no message.
    return {};
}

Bytes AnswerEncoder::blobHeader(unsigned char nbl, unsigned char cmd, std::size_t count) {
    // 24 characters hold any 64-bit count (at most 20 digits), so to_chars has room for every
    // size_t value.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, count);
    std::string data(kBlobCountPrefix);
    data.append(digits, result.ptr);
    data.push_back(static_cast<char>(kBlobCountSuffix));
    return WireFormat::dataMessage(nbl, cmd, WireFormat::toBytes(data));
}

Bytes AnswerEncoder::sha256(const Bytes& bytes) {
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr) != 1 ||
        size != kDigestSize) {
        throw std::runtime_error("SHA-256 through libcrypto failed");
    }
    digest.resize(size);
    return digest;
}

}  // namespace emulator
