#pragma once

#include <optional>

namespace emulator {

// One scripted misbehaviour of the printer. Without a command byte it hits the
// next framed command (ping faults: the next ping); with one it waits for the
// next exchange carrying that byte, pings (0x09) and status requests (0x04)
// included. onOccurrence(n) lets n-1 of those exchanges pass first.
struct Fault {
    enum class Kind {
        Silence,        // the command is ignored: no effect, no answer
        Late,           // the answer leaves after delayMs
        Nack,           // 0x15 instead of an answer, the command not run
        Retry,          // 0x0E instead of an answer, the command not run
        WrongSequence,  // the answer carries another sequence number
        WrongChecksum,  // first message's CS2 is off (binary blob: its digest)
        WrongLength,    // first message's LEN is one too high (ACK: one byte too many)
        Status,         // the command is refused with an ACK of ste1/ste2
        BusyPings,      // count pings answered busy (0x41), then as usual
        PingStatus,     // one ping answered with pingStatus
        DropAnswer,     // the command takes effect, its answer is lost
        HangUp,         // the line goes down instead of an answer
        // The printer falls silent for delayMs from this message on, pings
        // included. What arrives meanwhile stays in its receive buffer and is
        // handled when it wakes: every answer leaves at the end of the pause,
        // in order, as a printer stalled in a long job would answer them.
        Pause,
    };

    Kind kind = Kind::Silence;
    std::optional<unsigned char> command;
    int delayMs = 0;
    unsigned char ste1 = 0x30;
    unsigned char ste2 = 0x30;
    int count = 1;
    unsigned char pingStatus = 0x40;
    // Exchanges the fault lets pass before it strikes.
    int skip = 0;

    static Fault silence() { return of(Kind::Silence); }
    static Fault late(int ms) {
        Fault fault = of(Kind::Late);
        fault.delayMs = ms;
        return fault;
    }
    static Fault nack() { return of(Kind::Nack); }
    static Fault retry() { return of(Kind::Retry); }
    static Fault wrongSequence() { return of(Kind::WrongSequence); }
    static Fault wrongChecksum() { return of(Kind::WrongChecksum); }
    static Fault wrongLength() { return of(Kind::WrongLength); }
    static Fault status(unsigned char s1, unsigned char s2) {
        Fault fault = of(Kind::Status);
        fault.ste1 = s1;
        fault.ste2 = s2;
        return fault;
    }
    static Fault busyPings(int n) {
        Fault fault = of(Kind::BusyPings);
        fault.count = n;
        return fault;
    }
    static Fault ping(unsigned char status) {
        Fault fault = of(Kind::PingStatus);
        fault.pingStatus = status;
        return fault;
    }
    static Fault dropAnswer() { return of(Kind::DropAnswer); }
    static Fault hangUp() { return of(Kind::HangUp); }
    static Fault pause(int ms) {
        Fault fault = of(Kind::Pause);
        fault.delayMs = ms;
        return fault;
    }
    static Fault of(Kind kind) {
        Fault fault;
        fault.kind = kind;
        return fault;
    }

    // The same fault, kept for the next exchange with this command byte.
    Fault onCommand(unsigned char byte) const {
        Fault targeted = *this;
        targeted.command = byte;
        return targeted;
    }
    // The same fault, for the n-th exchange it applies to (1: the next).
    Fault onOccurrence(int n) const {
        Fault counted = *this;
        counted.skip = n > 1 ? n - 1 : 0;
        return counted;
    }

    bool appliesTo(bool shortMessage, unsigned char byte) const;
};

}  // namespace emulator
