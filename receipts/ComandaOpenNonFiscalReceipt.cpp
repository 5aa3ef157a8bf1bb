/*
 * Builds the non-fiscal opening with the operator, password and print type fixed at construction.
 * When the command runs, it sends them unchanged to IFD66.
 */
#include "receipts/ComandaOpenNonFiscalReceipt.h"

#include "commands/FiscalDevice.h"

#include <utility>

ComandaOpenNonFiscalReceipt::ComandaOpenNonFiscalReceipt(FiscalDevice& printer, double operatorNum,
                                                         std::wstring password,
                                                         OptionNonFiscalPrintType type)
    : Comanda(printer, CMD_OPEN_NON_FISCAL_RECEIPT),
      operatorNumber(operatorNum),
      operatorPassword(std::move(password)),
      printType(type) {}

bool ComandaOpenNonFiscalReceipt::InternalExecuteCommand() {
    return device.IFD66(operatorNumber, operatorPassword.c_str(), printType);
}
