#pragma once

#include <string>

#include "device/OptionMessageType.h"

// One transport to the printer. Channels never throw on an ordinary failure:
// they return false and keep a text of the last error.
class ICommChannel {
  public:
    virtual ~ICommChannel() = default;

    virtual bool connect() = 0;
    virtual void disconnect() = 0;
    virtual bool setResponseTimeout(OptionMessageType type) = 0;
    virtual bool flushBuffer() = 0;
    virtual bool write(unsigned char const* data, unsigned long long length) = 0;
    virtual bool read(unsigned char* buffer, unsigned long long length) = 0;
    virtual bool readByte(unsigned char* byte) = 0;
    virtual bool isAvailable() = 0;
    virtual std::string getLastError() const = 0;
    virtual void clearErrors() = 0;
    virtual std::string getReadError() const = 0;
};
