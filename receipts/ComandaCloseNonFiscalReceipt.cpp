/*
 * Closes a non-fiscal receipt through the printer's IFD30 call and returns whether the printer
 * accepted it.
 */
#include "receipts/ComandaCloseNonFiscalReceipt.h"

#include "commands/FiscalDevice.h"

ComandaCloseNonFiscalReceipt::ComandaCloseNonFiscalReceipt(FiscalDevice& printer)
    : Comanda(printer, CMD_CLOSE_NON_FISCAL_RECEIPT) {}

bool ComandaCloseNonFiscalReceipt::InternalExecuteCommand() {
    return device.IFD30();
}
