/*
 * Closes a paid fiscal receipt through the IFD33 call and returns that call's result.
 */
#include "receipts/ComandaCloseReceipt.h"

#include "commands/FiscalDevice.h"

ComandaCloseReceipt::ComandaCloseReceipt(FiscalDevice& printer)
    : Comanda(printer, CMD_CLOSE_RECEIPT) {}

bool ComandaCloseReceipt::InternalExecuteCommand() {
    return device.IFD33();
}
