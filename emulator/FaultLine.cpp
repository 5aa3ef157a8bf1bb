/*
 * Reads and writes the one-line text form of a Fault: a fault word, the numbers that word needs,
 * then any number of 'on HH' and 'at N' options. The kWords table drives all three functions.
 * parse looks the word up to learn which numbers to read, describe takes the first row with the
 * fault's kind to write the same form back, and help lists every row.
 */
#include "emulator/FaultLine.h"

#include <cstdio>
#include <sstream>
#include <string_view>
#include <vector>

namespace emulator {

namespace {

// What follows a fault's word.
enum class Numbers { None, Milliseconds, Count, StatusByte, TwoStatusBytes };

// One row of the table: the word typed, the Fault kind it makes, which numbers must follow, and
// the one-line help text.
struct FaultWord {
    std::string_view word;
    Fault::Kind kind;
    Numbers numbers;
    std::string_view help;
};

// Order matters to describe, which stops at the first row with a matching kind. Both 'pause' and
// 'silence' make Kind::Pause, so a pause is always written as 'pause', while Kind::Silence is the
// word 'ignore'.
constexpr FaultWord kWords[] = {
    {"pause", Fault::Kind::Pause, Numbers::Milliseconds,
     "silent for MS ms, pings included; what arrives meanwhile is answered when it ends"},
    {"silence", Fault::Kind::Pause, Numbers::Milliseconds, "the same as pause"},
    {"drop", Fault::Kind::DropAnswer, Numbers::None,
     "the command takes effect, its answer is lost"},
    {"ignore", Fault::Kind::Silence, Numbers::None, "the command is ignored: no effect, no answer"},
    {"late", Fault::Kind::Late, Numbers::Milliseconds, "the answer leaves after MS ms"},
    {"nack", Fault::Kind::Nack, Numbers::None, "NACK (0x15) instead of the answer, not run"},
    {"retry", Fault::Kind::Retry, Numbers::None, "RETRY (0x0E) instead of the answer, not run"},
    {"busy", Fault::Kind::BusyPings, Numbers::Count, "the next COUNT pings are answered busy"},
    {"ping", Fault::Kind::PingStatus, Numbers::StatusByte,
     "the next ping is answered with status byte HH"},
    {"status", Fault::Kind::Status, Numbers::TwoStatusBytes,
     "the command is refused with STE1 HH and STE2 HH"},
    {"wrong-sequence", Fault::Kind::WrongSequence, Numbers::None,
     "the answer carries another sequence number"},
    {"wrong-checksum", Fault::Kind::WrongChecksum, Numbers::None, "the answer's checksum is off"},
    {"wrong-length", Fault::Kind::WrongLength, Numbers::None,
     "the answer's length is one too high"},
    {"hangup", Fault::Kind::HangUp, Numbers::None, "the line goes down instead of an answer"},
};

constexpr std::string_view numbersText(Numbers numbers) {
    switch (numbers) {
        case Numbers::Milliseconds:
            return " MS";
        case Numbers::Count:
            return " COUNT";
        case Numbers::StatusByte:
            return " HH";
        case Numbers::TwoStatusBytes:
            return " HH HH";
        default:
            return "";
    }
}

// Takes only the next whitespace-separated token, and the whole token must be a non-negative
// number in the base. So '12ms' or '-3' fail, and stoi's exceptions on text or overflow turn into
// false.
bool readNumber(std::istringstream& in, int base, int& value) {
    std::string text;
    if (!(in >> text)) {
        return false;
    }
    try {
        std::size_t used = 0;
        value = std::stoi(text, &used, base);
        return used == text.size() && value >= 0;
    } catch (...) {
        return false;
    }
}

// Hex from 0 to FF; since stoi goes through strtol, a 0x prefix is accepted too.
bool readByte(std::istringstream& in, unsigned char& byte) {
    int value = 0;
    if (!readNumber(in, 16, value) || value > 0xFF) {
        return false;
    }
    byte = static_cast<unsigned char>(value);
    return true;
}

std::string hex(unsigned char byte) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

}  // namespace

std::optional<Fault> FaultLine::parse(const std::string& line, std::string& error) {
    std::istringstream in(line);
    std::string word;
    if (!(in >> word)) {
        error = "empty line";
        return std::nullopt;
    }
    const FaultWord* row = nullptr;
    for (const FaultWord& candidate : kWords) {
        if (candidate.word == word) {
            row = &candidate;
            break;
        }
    }
    if (row == nullptr) {
        error = "no fault called '" + word + "'";
        return std::nullopt;
    }
    // Fault::of starts from the defaults, so a word without numbers leaves delayMs, count and the
    // status bytes as Fault declares them.
    Fault fault = Fault::of(row->kind);
    bool ok = true;
    int number = 0;
    switch (row->numbers) {
        case Numbers::Milliseconds:
            ok = readNumber(in, 10, fault.delayMs);
            break;
        case Numbers::Count:
            ok = readNumber(in, 10, fault.count) && fault.count > 0;
            break;
        case Numbers::StatusByte:
            ok = readByte(in, fault.pingStatus);
            break;
        case Numbers::TwoStatusBytes:
            ok = readByte(in, fault.ste1) && readByte(in, fault.ste2);
            break;
        case Numbers::None:
            break;
    }
    // For example, 'late' without a number gives the error: 'late' wants MS.
    if (!ok) {
        error = "'" + word + "' wants" + std::string(numbersText(row->numbers));
        return std::nullopt;
    }
    std::string option;
    // Options may repeat in any order and a later one wins; 'at 1' means the next exchange, since
    // onOccurrence keeps skip at 0. For example, 'busy 3 on 09 at 2' gives three busy pings aimed
    // at byte 0x09, with one such exchange let pass first.
    while (in >> option) {
        unsigned char byte = 0;
        if (option == "on" && readByte(in, byte)) {
            fault = fault.onCommand(byte);
        } else if (option == "at" && readNumber(in, 10, number) && number > 0) {
            fault = fault.onOccurrence(number);
        } else {
            error = "'" + option + "' is neither 'on HH' nor 'at N'";
            return std::nullopt;
        }
    }
    return fault;
}

std::string FaultLine::describe(const Fault& fault) {
    std::string text;
    for (const FaultWord& row : kWords) {
        if (row.kind != fault.kind) {
            continue;
        }
        text = row.word;
        switch (row.numbers) {
            // Appended one piece at a time: GCC 12 at -O3 takes " " + a
            // temporary string for an overlapping copy (-Wrestrict).
            case Numbers::Milliseconds:
                text += ' ';
                text += std::to_string(fault.delayMs);
                break;
            case Numbers::Count:
                text += ' ';
                text += std::to_string(fault.count);
                break;
            case Numbers::StatusByte:
                text += ' ';
                text += hex(fault.pingStatus);
                break;
            case Numbers::TwoStatusBytes:
                text += ' ';
                text += hex(fault.ste1);
                text += ' ';
                text += hex(fault.ste2);
                break;
            case Numbers::None:
                break;
        }
        break;
    }
    if (fault.command) {
        text += " on " + hex(*fault.command);
    }
    // skip + 1 turns the count back into the N that parse read, so 'at 2' comes back as 'at 2'.
    if (fault.skip > 0) {
        text += " at " + std::to_string(fault.skip + 1);
    }
    return text;
}

std::string FaultLine::help() {
    std::string text;
    for (const FaultWord& row : kWords) {
        std::string head = "  " + std::string(row.word) + std::string(numbersText(row.numbers));
        // Pads the word and its numbers to 24 characters, or adds one space if they are longer, so
        // the help texts line up; '  late MS' is followed by 15 spaces.
        head.resize(std::max<std::size_t>(head.size() + 1, 24), ' ');
        text += head + std::string(row.help) + "\n";
    }
    text +=
        "  ... on HH             only for the command (or short message) with byte HH, in hex\n"
        "  ... at N              the N-th such exchange from now on (default: the next)\n"
        "  clear                 forget the faults not used yet\n";
    return text;
}

}  // namespace emulator
