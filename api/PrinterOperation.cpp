#include "api/PrinterOperation.h"

#include <atomic>
#include <string>

namespace kastra {

namespace {
std::atomic<FiscalDevice*> injectedDevice{nullptr};
}  // namespace

const char* threadMessage(const char* text) {
    thread_local std::string copy;
    copy = text != nullptr ? text : "";
    return copy.c_str();
}

FiscalDevice& exportDevice() {
    if (FiscalDevice* device = injectedDevice.load()) {
        return *device;
    }
    return FiscalDevice::getInstance();
}

void setExportDevice(FiscalDevice* device) {
    injectedDevice.store(device);
}

}  // namespace kastra
