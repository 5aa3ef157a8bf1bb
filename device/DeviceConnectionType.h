#pragma once

// Value of CFG::CONNECTION_TYPE.
enum class DeviceConnectionType : int {
    Serial = 0,
    Bluetooth = 1,
    Wifi = 2,
    Lan = 3,
};
