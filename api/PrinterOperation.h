#pragma once

#include <initializer_list>

#include "commands/FiscalDevice.h"

namespace kastra {

// The texts an export hands back.
inline constexpr const char* kSuccessMessage = "Succes";
inline constexpr const char* kBusyMessage =
    "Comanda nu a putut fi executata! Alta operatiune rula in paralel";
inline constexpr const char* kUnexpectedMessage = "Eroare neasteptata";
inline constexpr const char* kNullArgumentMessage =
    "Parametru comanda incorect: rezultat lipsa (pointer nul)";

// Hands a text to the host: a copy kept by the library for the calling thread,
// valid until that thread's next call, so another thread's call never
// overwrites it while the host reads it; it outlives the thread until a later
// call keeps a text.
const char* threadMessage(const char* text);

// The printer object the exports use; tests put their own in its place.
FiscalDevice& exportDevice();
void setExportDevice(FiscalDevice* device);

// The common shape of every printer operation export: busy flag, ready-wait,
// member, message. Nothing thrown crosses it.
template <typename Member>
bool runPrinterOperation(const char** message, std::initializer_list<const void*> required,
                         Member&& member) {
    if (message == nullptr) {
        return false;
    }
    *message = kSuccessMessage;
    for (const void* pointer : required) {
        if (pointer == nullptr) {
            *message = kNullArgumentMessage;
            return false;
        }
    }
    FiscalDevice* device = nullptr;
    try {
        device = &exportDevice();
    } catch (...) {
        *message = kUnexpectedMessage;
        return false;
    }
    if (!device->tryTakeBusy()) {
        *message = kBusyMessage;
        return false;
    }
    bool result = false;
    try {
        if (!device->WaitForDeviceReady()) {
            *message = threadMessage(device->getExceptionString());
        } else if (member(*device)) {
            result = true;
        } else {
            *message = threadMessage(device->getExceptionString());
        }
    } catch (...) {
        *message = kUnexpectedMessage;
        result = false;
    }
    device->releaseBusy();
    return result;
}

}  // namespace kastra
