#pragma once

#include "device/DeviceCommunicator.h"
#include "device/DeviceConnectionType.h"

// Picks the channel of a connection type. Nothing is opened here.
class DeviceCommunicatorFactory {
  public:
    static DeviceCommunicator create(DeviceConnectionType type);
};
