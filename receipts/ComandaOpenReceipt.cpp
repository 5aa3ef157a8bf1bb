/*
 * Builds the fiscal opening with the operator, password and print type fixed at construction. When
 * the command runs, it passes them to IFD52.
 */
#include "receipts/ComandaOpenReceipt.h"

#include "commands/FiscalDevice.h"

#include <utility>

ComandaOpenReceipt::ComandaOpenReceipt(FiscalDevice& printer, double operatorNum,
                                       std::wstring password, OptionFiscalReceiptPrintType type)
    : Comanda(printer, CMD_OPEN_RECEIPT),
      operatorNumber(operatorNum),
      operatorPassword(std::move(password)),
      printType(type) {}

bool ComandaOpenReceipt::InternalExecuteCommand() {
    return device.IFD52(operatorNumber, operatorPassword.c_str(), printType);
}
