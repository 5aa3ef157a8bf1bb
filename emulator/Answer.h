#pragma once

#include <string>
#include <vector>

#include "emulator/WireFormat.h"

namespace emulator {

// One message of an ack-plus series before its closing "@;": a data line or,
// now and then, an ACK with its two status bytes.
struct SeriesMessage {
    bool isAck = false;
    Bytes data;
    unsigned char ste1 = WireFormat::kStatusOk;
    unsigned char ste2 = WireFormat::kStatusOk;

    static SeriesMessage line(const std::string& text) {
        SeriesMessage message;
        message.data = WireFormat::toBytes(text);
        return message;
    }
    static SeriesMessage ack(unsigned char s1 = WireFormat::kStatusOk,
                             unsigned char s2 = WireFormat::kStatusOk) {
        SeriesMessage message;
        message.isAck = true;
        message.ste1 = s1;
        message.ste2 = s2;
        return message;
    }
};

// What a command handler wants the printer to send back; the emulator turns it
// into wire bytes (with the command's sequence number) and applies any fault.
struct Answer {
    enum class Kind { None, Ack, Data, AckPlus, Blob };

    Kind kind = Kind::Ack;
    unsigned char ste1 = WireFormat::kStatusOk;
    unsigned char ste2 = WireFormat::kStatusOk;
    Bytes data;                           // Data: the data field as sent
    std::vector<SeriesMessage> messages;  // AckPlus: the messages before "@;"
    Bytes der;                            // Blob: 30 82 Lhi Llo and L bytes

    // No answer at all: the printer stays silent.
    static Answer none() { return of(Kind::None); }
    static Answer ack(unsigned char s1 = WireFormat::kStatusOk,
                      unsigned char s2 = WireFormat::kStatusOk);
    // A data message whose data is each field followed by ';' (the printer
    // closes every field, as its "@;" closing message does).
    static Answer fields(const std::vector<std::string>& values);
    // A data message with exactly these data bytes.
    static Answer dataBytes(Bytes bytes);
    // An ack-plus series of data lines, then "@;".
    static Answer ackPlus(const std::vector<std::string>& lines);
    static Answer series(std::vector<SeriesMessage> messages);
    // A binary blob whose DER wrapper (30 82 Lhi Llo) is built around content;
    // throws std::length_error above 65535 content bytes.
    static Answer blob(const Bytes& content);
    // A binary blob with exactly these bytes where the DER object goes.
    static Answer blobBytes(Bytes der);
    static Answer of(Kind kind) {
        Answer answer;
        answer.kind = kind;
        return answer;
    }
};

}  // namespace emulator
