#pragma once

#include <memory>
#include <string>

#include "device/ICommChannel.h"

// Owns the one channel of the command engine and forwards to it. Without a
// channel (an unknown connection type) every operation fails.
class DeviceCommunicator {
  public:
    explicit DeviceCommunicator(std::unique_ptr<ICommChannel> channel);

    bool hasChannel() const { return channel_ != nullptr; }

    bool connect();
    void disconnect();
    bool setResponseTimeout(OptionMessageType type);
    bool flushBuffer();
    bool write(unsigned char const* data, unsigned long long length);
    bool read(unsigned char* buffer, unsigned long long length);
    bool readByte(unsigned char* byte);
    bool isAvailable();
    std::string getLastError() const;
    std::string getReadError() const;

  private:
    std::unique_ptr<ICommChannel> channel_;
};
