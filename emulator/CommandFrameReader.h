#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "emulator/CommandRequest.h"
#include "emulator/WireFormat.h"

namespace emulator {

// One message taken off the wire by the printer.
struct IncomingMessage {
    enum class Kind { Short, Command, Malformed };

    Kind kind = Kind::Short;
    Bytes raw;               // the bytes exactly as received
    CommandRequest request;  // Short: command only; Command: all of it
    std::string problem;     // Malformed: what the printer objected to
};

// The printer's receiver: cuts the incoming bytes into short messages and
// frames. A frame is as long as its LEN byte says, so its data may hold any
// byte, 0x0A included.
class CommandFrameReader {
  public:
    std::optional<IncomingMessage> push(unsigned char byte);
    bool midFrame() const { return !frame_.empty(); }
    // Forgets a frame that stopped arriving part way through.
    void dropIncomplete() { frame_.clear(); }
    // Bytes seen outside any message; the printer ignores them.
    std::size_t ignoredBytes() const { return ignored_; }

  private:
    IncomingMessage finishFrame();

    Bytes frame_;
    std::size_t expected_ = 0;
    std::size_t ignored_ = 0;
};

}  // namespace emulator
