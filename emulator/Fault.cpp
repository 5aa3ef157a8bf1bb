#include "emulator/Fault.h"

namespace emulator {

bool Fault::appliesTo(bool shortMessage, unsigned char byte) const {
    if (command && *command != byte) {
        return false;
    }
    const bool pingOnly = kind == Kind::BusyPings || kind == Kind::PingStatus;
    const bool framedOnly = kind == Kind::WrongSequence || kind == Kind::WrongChecksum ||
                            kind == Kind::WrongLength || kind == Kind::Status;
    // A silent printer answers nothing, so a pause starts with whatever comes.
    if (kind == Kind::Pause) {
        return true;
    }
    if (!shortMessage) {
        return !pingOnly;
    }
    if (pingOnly) {
        return true;
    }
    // The engine pings before nearly every command, so an untargeted fault is
    // meant for the command, not for the ping in front of it.
    return !framedOnly && command.has_value();
}

}  // namespace emulator
