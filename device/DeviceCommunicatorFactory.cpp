#include "device/DeviceCommunicatorFactory.h"

#include <memory>

#include "device/LanChannel.h"
#include "device/SerialChannel.h"
#include "device/WifiChannel.h"

DeviceCommunicator DeviceCommunicatorFactory::create(DeviceConnectionType type) {
    switch (type) {
        case DeviceConnectionType::Serial:
            return DeviceCommunicator(std::make_unique<SerialChannel>());
        case DeviceConnectionType::Bluetooth:
            // The Bluetooth channel arrives with its own transport; until then a
            // Bluetooth connection behaves like an unsupported type.
            return DeviceCommunicator(nullptr);
        case DeviceConnectionType::Wifi:
            return DeviceCommunicator(std::make_unique<WifiChannel>());
        case DeviceConnectionType::Lan:
            return DeviceCommunicator(std::make_unique<LanChannel>());
    }
    return DeviceCommunicator(nullptr);
}
