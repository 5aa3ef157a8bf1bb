#include "receipts/Comanda.h"

#include "commands/FiscalDevice.h"

#include <exception>
#include <stdexcept>

bool Comanda::ExecuteCommand() noexcept {
    // The texts are built inside the try block too: an allocation failure
    // while wording one must not escape a noexcept function.
    try {
        try {
            return InternalExecuteCommand();
        } catch (const std::invalid_argument& failure) {
            device.ReportError(IDCommandaToString(id) + " Invalid argument: " + failure.what());
        } catch (const std::exception& failure) {
            device.ReportError(IDCommandaToString(id) + ": " + failure.what());
        } catch (...) {
            device.ReportError(IDCommandaToString(id) + ": Unknown Exception");
        }
    } catch (...) {
    }
    return false;
}

bool Comanda::InternalExecuteCommand() {
    return false;
}
