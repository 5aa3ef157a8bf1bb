#pragma once

#include <memory>
#include <string>

#include "device/BluetoothStack.h"
#include "device/OptionMessageType.h"

// A client of a printer's Serial Port service over an RFCOMM stream socket.
// Every connect finds the device again by its exact name and asks it for the
// service's channel; nothing is cached between connections. Receive and send
// time-outs are socket options taken from the configuration's Bluetooth
// time-outs; the connect has a time-out of its own.
class TBluetoothSocket {
  public:
    explicit TBluetoothSocket(std::unique_ptr<BluetoothStack> stack);
    ~TBluetoothSocket();
    TBluetoothSocket(const TBluetoothSocket&) = delete;
    TBluetoothSocket& operator=(const TBluetoothSocket&) = delete;

    // Connects to the device named by CFG::BT_DEVICE_NAME, closing an open
    // socket first.
    bool connect();
    bool connectSPP(wchar_t const* deviceName);
    bool findDeviceByName(wchar_t const* deviceName, unsigned long long& address);
    bool findRfcommChannel(unsigned long long address, unsigned long& channel);
    void disconnect();
    bool setResponseTimeout(OptionMessageType type);
    bool write(unsigned char const* data, unsigned long long length);
    bool read(unsigned char* buffer, unsigned long long length);
    bool flushBuffer();
    bool isAvailable();
    // Whether the peer of an open socket is still there: waits up to waitMs
    // for input, then looks at it without taking it and tries an empty send.
    bool isSocketAlive(int socket, int waitMs);

    bool isOpen() const { return socket_ >= 0; }
    std::string getLastError() const { return lastError_; }
    // Text of the system error of the last failed socket call.
    std::string getCurrentError() const;

  private:
    // Records errno as the current socket error and returns false.
    bool failSocketCall();
    bool setTimeouts(int receiveMs);
    // Connects the open socket, waiting at most CFG::BLUETOOTH_CONNECT_TIMEOUT,
    // and leaves it blocking again.
    bool connectSocket(unsigned long long address, unsigned long channel);
    bool waitForConnection();
    void closeSocket();

    std::unique_ptr<BluetoothStack> stack_;
    std::string lastError_;
    int socket_ = -1;
    unsigned long long deviceAddress_ = 0;
    int currentErrno_ = 0;
};
