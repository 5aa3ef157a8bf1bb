#pragma once

#include "device/BluetoothStack.h"

// The devices paired with this computer as BlueZ keeps them: its object tree on
// the system D-Bus, read with one GetManagedObjects call. The bus is the one
// every D-Bus client of the system takes (DBUS_SYSTEM_BUS_ADDRESS when set).
// The only place that speaks D-Bus.
class BlueZPairedDevices {
  public:
    // A bus or a BlueZ that has not answered within this is taken as no
    // answer, and the caller goes on to the inquiry.
    static constexpr int kDefaultTimeoutMs = 5000;

    explicit BlueZPairedDevices(int timeoutMs = kDefaultTimeoutMs) : timeoutMs_(timeoutMs) {}

    // Visits every paired device in the order of the object tree with its
    // name, then with its alias when that differs (the name the user gave it,
    // which the system's Bluetooth settings show). False when the tree could
    // not be read.
    bool forEach(BluetoothStack::DeviceVisitor const& visit) const;

  private:
    int timeoutMs_;
};
