#pragma once

#include "device/ICommChannel.h"

// Stands in for a Wi-Fi transport that the library does not implement: every
// operation fails, with an empty error text.
class WifiChannel : public ICommChannel {
  public:
    bool connect() override { return false; }
    void disconnect() override {}
    bool setResponseTimeout(OptionMessageType) override { return false; }
    bool flushBuffer() override { return false; }
    bool write(unsigned char const*, unsigned long long) override { return false; }
    bool read(unsigned char*, unsigned long long) override { return false; }
    bool readByte(unsigned char*) override { return false; }
    bool isAvailable() override { return false; }
    std::string getLastError() const override { return lastError_; }
    void clearErrors() override { lastError_.clear(); }
    std::string getReadError() const override { return {}; }

  private:
    std::string lastError_;
};
