#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "emulator/Fault.h"

namespace emulator {

// Faults waiting for their exchange, in the order a test queued them. Each
// exchange takes at most one: the first queued fault that applies to it.
class FaultQueue {
  public:
    void push(const Fault& fault);
    std::optional<Fault> take(bool shortMessage, unsigned char byte);
    void clear() { faults_.clear(); }
    std::size_t size() const { return faults_.size(); }

  private:
    std::deque<Fault> faults_;
};

}  // namespace emulator
