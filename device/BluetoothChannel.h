#pragma once

#include <memory>
#include <string>

#include "device/BluetoothStack.h"
#include "device/ICommChannel.h"
#include "device/TBluetoothSocket.h"

// The channel for a printer paired over Bluetooth: an RFCOMM connection to its
// Serial Port service, found anew by the device's name at every connect.
class BluetoothChannel : public ICommChannel {
  public:
    // Over the system's Bluetooth stack.
    BluetoothChannel();
    // Over a given stack (tests).
    explicit BluetoothChannel(std::unique_ptr<BluetoothStack> stack);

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
    // The system's text for the error that ended the last read (a receive
    // time-out included).
    std::string getReadError() const override { return socket_.getCurrentError(); }

  private:
    // Keeps the socket's last error when the operation failed.
    bool keepError(bool succeeded);

    std::string lastError_;
    TBluetoothSocket socket_;
};
