#pragma once

#include "device/BluetoothStack.h"

// The Bluetooth services of BlueZ on Linux: HCI inquiry with remote name
// requests on the default adapter, SDP for the service lookup, AF_BLUETOOTH
// sockets for RFCOMM. The only place that includes the BlueZ headers.
class BlueZStack : public BluetoothStack {
  public:
    bool forEachNearbyDevice(DeviceVisitor const& visit) override;
    ServiceLookup findSerialPortChannel(unsigned long long address, unsigned long& channel,
                                        int& errorNumber) override;
    int openRfcommSocket() override;
    int connectRfcomm(int socket, unsigned long long address, unsigned long channel) override;
};
