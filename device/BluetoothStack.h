#pragma once

#include <functional>

// The platform's Bluetooth services that the Bluetooth channel needs: the
// devices already paired with this computer, a fresh inquiry of the devices in
// range, the RFCOMM channel of a device's Serial Port service, and an RFCOMM
// stream socket. Addresses are 48-bit Bluetooth addresses held in the low bits
// of an unsigned long long, the least significant byte first on the air.
// Everything above this interface is plain socket code, so tests can stand in
// any connected stream socket.
class BluetoothStack {
  public:
    // Result of a service lookup.
    enum class ServiceLookup { Found, NotFound, Failed };

    // Called for each device of a walk with its name in UTF-8 (null when the
    // name could not be read); returning true stops the walk.
    using DeviceVisitor = std::function<bool(unsigned long long address, char const* name)>;

    virtual ~BluetoothStack() = default;

    // Walks the devices paired with this computer, from the system's own
    // records (no radio traffic, so a paired printer that is not discoverable
    // is found too): each device with its name, then again with the name the
    // user gave it when that differs. False when the records could not be read.
    virtual bool forEachPairedDevice(DeviceVisitor const& visit) = 0;

    // Runs a fresh inquiry (no cached results) and walks the devices found,
    // in the order of the inquiry. False when the inquiry itself could not run.
    virtual bool forEachNearbyDevice(DeviceVisitor const& visit) = 0;
    // The RFCOMM channel of the device's Serial Port service. Failed leaves
    // the system error number in errorNumber.
    virtual ServiceLookup findSerialPortChannel(unsigned long long address, unsigned long& channel,
                                                int& errorNumber) = 0;
    // A new, unconnected RFCOMM stream socket; -1 with errno set on failure.
    virtual int openRfcommSocket() = 0;
    // Connects the socket to the channel of the device: 0, or -1 with errno
    // set. On a non-blocking socket -1 with EINPROGRESS means the connection
    // goes on; the socket turns writable when it ends, with its SO_ERROR.
    virtual int connectRfcomm(int socket, unsigned long long address, unsigned long channel) = 0;
};
