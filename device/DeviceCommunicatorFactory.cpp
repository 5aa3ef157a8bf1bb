/*
 * Turns the configured connection type into a communicator owning a new, unopened channel of that
 * kind. An int value outside the four listed types falls out of the switch and gets a communicator
 * with no channel, so every operation on it fails.
 */
#include "device/DeviceCommunicatorFactory.h"

#include <memory>

#include "device/BluetoothChannel.h"
#include "device/LanChannel.h"
#include "device/SerialChannel.h"
#include "device/WifiChannel.h"

DeviceCommunicator DeviceCommunicatorFactory::create(DeviceConnectionType type) {
    switch (type) {
        case DeviceConnectionType::Serial:
            return DeviceCommunicator(std::make_unique<SerialChannel>());
        case DeviceConnectionType::Bluetooth:
            return DeviceCommunicator(std::make_unique<BluetoothChannel>());
        case DeviceConnectionType::Wifi:
            return DeviceCommunicator(std::make_unique<WifiChannel>());
        case DeviceConnectionType::Lan:
            return DeviceCommunicator(std::make_unique<LanChannel>());
    }
    return DeviceCommunicator(nullptr);
}
