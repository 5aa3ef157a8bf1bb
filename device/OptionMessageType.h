#pragma once

// The message type carried as the second character of a command string; it
// decides how the printer answers. The underlying type is the command string's
// character, so any character read from a string converts without loss.
enum class OptionMessageType : wchar_t {
    None = L'0',     // refused by the engine; also "no time-out applied yet"
    Short = L'1',    // a single byte, answered by a single byte (ping)
    Ack = L'2',      // answered by an ACK with two status bytes
    Data = L'3',     // answered by one data message
    AckPlus = L'4',  // answered by data messages ending in a final message
    Binary = L'5',   // answered by a binary blob
};
