/*
 * Factory functions that start from of() and fill only the fields their kind uses, so every other
 * field keeps its default.
 */
#include "emulator/Answer.h"

#include <stdexcept>
#include <utility>

namespace emulator {

Answer Answer::ack(unsigned char s1, unsigned char s2) {
    Answer answer = of(Kind::Ack);
    answer.ste1 = s1;
    answer.ste2 = s2;
    return answer;
}

// Each value is closed by ';', so {"A", "B"} gives the data A;B; and an empty list gives an empty
// data field.
Answer Answer::fields(const std::vector<std::string>& values) {
    Bytes data;
    for (const std::string& value : values) {
        data.insert(data.end(), value.begin(), value.end());
        data.push_back(';');
    }
    return dataBytes(std::move(data));
}

Answer Answer::dataBytes(Bytes bytes) {
    Answer answer = of(Kind::Data);
    answer.data = std::move(bytes);
    return answer;
}

Answer Answer::ackPlus(const std::vector<std::string>& lines) {
    std::vector<SeriesMessage> messages;
    for (const std::string& line : lines) {
        messages.push_back(SeriesMessage::line(line));
    }
    return series(std::move(messages));
}

Answer Answer::series(std::vector<SeriesMessage> messages) {
    Answer answer = of(Kind::AckPlus);
    answer.messages = std::move(messages);
    return answer;
}

Answer Answer::blob(const Bytes& content) {
    // The length goes in two big-endian bytes after 30 82, so 300 content bytes give 30 82 01 2C;
    // 65535 is the most those two bytes can hold.
    if (content.size() > 0xFFFF) {
        throw std::length_error("a DER object with a two-byte length holds at most 65535 bytes");
    }
    Bytes der{0x30, 0x82, static_cast<unsigned char>(content.size() >> 8),
              static_cast<unsigned char>(content.size() & 0xFF)};
    der.insert(der.end(), content.begin(), content.end());
    return blobBytes(std::move(der));
}

Answer Answer::blobBytes(Bytes der) {
    Answer answer = of(Kind::Blob);
    answer.der = std::move(der);
    return answer;
}

}  // namespace emulator
