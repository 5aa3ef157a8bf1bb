/*
 * Holds injected faults in push order and gives each exchange at most the first one that applies
 * to it; a fault with skip left lets that many matching exchanges pass before it is used.
 */
#include "emulator/FaultQueue.h"

namespace emulator {

void FaultQueue::push(const Fault& fault) {
    if (fault.kind == Fault::Kind::BusyPings && fault.count <= 0) {
        return;
    }
    faults_.push_back(fault);
}

std::optional<Fault> FaultQueue::take(bool shortMessage, unsigned char byte) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (!it->appliesTo(shortMessage, byte)) {
            continue;
        }
        if (it->skip > 0) {
            --it->skip;
            continue;
        }
        const Fault taken = *it;
        // Busy pings stay queued until each of them has been answered.
        if (it->kind == Fault::Kind::BusyPings && --it->count > 0) {
            return taken;
        }
        faults_.erase(it);
        return taken;
    }
    return std::nullopt;
}

}  // namespace emulator
