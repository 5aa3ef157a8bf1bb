/*
 * Sends a cash in or out as one IFD16 call, with the operator's number and password and the amount
 * turned from a scaled integer into a double.
 */
#include "receipts/CashOperationCommand.h"

#include "commands/FiscalDevice.h"
#include "device/CFG.h"

#include <stdexcept>

CashOperationCommand::CashOperationCommand(FiscalDevice& printer, IDCommanda kind,
                                           std::int64_t minimumAmount, std::int64_t maximumAmount)
    : Comanda(printer, kind), amount(minimumAmount, maximumAmount, CFG::NR_ZECIMALE) {}

bool CashOperationCommand::InternalExecuteCommand() {
    if (!amount.isSet) {
        throw std::invalid_argument(
            "Valoare nespecificata pentru un parametru de tip numar(double)");
    }
    // scale is ten to the power decimals. Example: value 12345 with 2 decimals is sent as 123.45.
    std::int64_t scale = 1;
    for (int i = 0; i < amount.decimals; ++i) {
        scale *= 10;
    }
    return device.IFD16(operatorNumber, operatorPassword.c_str(),
                        static_cast<double>(amount.value) / static_cast<double>(scale), nullptr);
}
