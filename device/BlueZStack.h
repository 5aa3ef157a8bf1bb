#pragma once

#include "device/BluetoothStack.h"

// The Bluetooth services of BlueZ on Linux: the paired devices from BlueZ's
// D-Bus object tree, HCI inquiry with remote name requests on the default
// adapter, SDP for the service lookup, AF_BLUETOOTH sockets for RFCOMM. The
// only place that includes the BlueZ headers.
class BlueZStack : public BluetoothStack {
  public:
    bool forEachPairedDevice(DeviceVisitor const& visit) override;
    bool forEachNearbyDevice(DeviceVisitor const& visit) override;
    ServiceLookup findSerialPortChannel(unsigned long long address, unsigned long& channel,
                                        int& errorNumber) override;
    int openRfcommSocket() override;
    int connectRfcomm(int socket, unsigned long long address, unsigned long channel) override;
};
