#pragma once

#include <string>

#include "device/ICommChannel.h"
#include "device/Tserial.h"

// The channel for a printer on a serial port, with the operator's texts for
// every failure.
class SerialChannel : public ICommChannel {
  public:
    SerialChannel() = default;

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
    std::string getReadError() const override;

    // The device path of a configured port name: "/dev/" + name, or the name
    // itself when it is already a path.
    static std::string devicePath(char const* portName);
    // Advice for a port that cannot be opened, by system error number.
    static void getSerialConnectErrorString(unsigned int errorNumber, std::string const& port,
                                            std::string& text);

  private:
    bool failWith(char const* what);

    std::string lastError_;
    Tserial serial_;
};
