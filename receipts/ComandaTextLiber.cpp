#include "receipts/ComandaTextLiber.h"

#include "commands/FiscalDevice.h"
#include "receipts/TextHelpers.h"

namespace {

bool printLine(FiscalDevice& device, const std::string& line) {
    return device.IFD50(convertStringToWideString(line).c_str());
}

}  // namespace

ComandaTextLiber::ComandaTextLiber(FiscalDevice& printer) : Comanda(printer, CMD_TEXT_LIBER) {}

std::vector<std::wstring> ComandaTextLiber::texts() const {
    // Empty later lines are never sent.
    std::vector<std::wstring> sent{convertStringToWideString(line1)};
    for (const std::string* line : {&line2, &line3}) {
        if (!line->empty()) {
            sent.push_back(convertStringToWideString(*line));
        }
    }
    return sent;
}

bool ComandaTextLiber::InternalExecuteCommand() {
    if (!printLine(device, line1)) {
        return false;
    }
    // The receipt waits for the printer before each command; the later lines
    // are commands of their own and wait the same way.
    for (const std::string* line : {&line2, &line3}) {
        if (line->empty()) {
            continue;
        }
        if (!device.WaitForDeviceReady() || !printLine(device, *line)) {
            return false;
        }
    }
    return true;
}
