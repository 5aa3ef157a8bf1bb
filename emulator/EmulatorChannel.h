#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "device/ICommChannel.h"
#include "device/OptionMessageType.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/WireFormat.h"

namespace emulator {

// Per-byte read time-outs in ms, one per kind of answer, as the library's
// channels keep them.
struct ChannelTimeouts {
    int pingMs = 500;
    int defaultMs = 500;
    int ackPlusMs = 500;
    int binaryMs = 5000;

    int forType(OptionMessageType type) const;
};

// An ICommChannel wired straight to a PrinterEmulator, for fast tests in one
// thread. Nothing sleeps: an answer delayed longer than the time-out of the
// current message type simply is not there when read, as on a real line.
class EmulatorChannel : public ICommChannel {
  public:
    static constexpr const char* kReadTimeoutText = "Eroare: Read Timeout!";
    // What the serial channel reports for a read on a line that went down (EIO).
    static constexpr const char* kHangUpText =
        "Eroare sistem: Cod eroare: 5: Input/output error\r\n";
    static constexpr const char* kNotConnectedText = "Emulator channel is not connected";

    explicit EmulatorChannel(PrinterEmulator& printer, ChannelTimeouts timeouts = {});

    bool connect() override;
    void disconnect() override;
    bool setResponseTimeout(OptionMessageType type) override;
    bool flushBuffer() override;
    bool write(unsigned char const* data, unsigned long long length) override;
    bool read(unsigned char* buffer, unsigned long long length) override;
    bool readByte(unsigned char* byte) override;
    bool isAvailable() override;
    std::string getLastError() const override { return lastError_; }
    void clearErrors() override { lastError_.clear(); }
    std::string getReadError() const override { return readError_; }

    // connect() and isAvailable() fail with this last-error text until allowed again.
    void failConnect(const std::string& lastError) { connectFailure_ = lastError; }
    void allowConnect() { connectFailure_.reset(); }

    // Every write as the library made it: one frame or short message each.
    const std::vector<Bytes>& writes() const { return writes_; }
    int connects() const { return connects_; }
    int disconnects() const { return disconnects_; }
    int flushes() const { return flushes_; }
    int timeoutChanges() const { return timeoutChanges_; }
    bool isConnected() const { return connected_; }
    bool isHungUp() const { return hungUp_; }
    OptionMessageType timeoutType() const { return timeoutType_; }
    // Answer bytes not read yet, late ones included.
    std::size_t pendingBytes() const;

  private:
    struct Pending {
        int delayMs;
        Bytes bytes;
    };

    void discardInput();
    bool failRead(const char* text);

    PrinterEmulator& printer_;
    ChannelTimeouts timeouts_;
    OptionMessageType timeoutType_ = OptionMessageType::Short;
    bool connected_ = false;
    bool hungUp_ = false;
    std::optional<std::string> connectFailure_;
    std::deque<unsigned char> arrived_;
    std::deque<Pending> late_;
    std::vector<Bytes> writes_;
    std::string lastError_;
    std::string readError_;
    int connects_ = 0;
    int disconnects_ = 0;
    int flushes_ = 0;
    int timeoutChanges_ = 0;
};

}  // namespace emulator
