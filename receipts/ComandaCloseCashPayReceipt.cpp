/*
 * Closes the receipt through IFD75, the same call the earlier-receipt variant makes, and returns
 * its result.
 */
#include "receipts/ComandaCloseCashPayReceipt.h"

#include "commands/FiscalDevice.h"

ComandaCloseCashPayReceipt::ComandaCloseCashPayReceipt(FiscalDevice& printer)
    : Comanda(printer, CMD_CLOSE_CASH_PAY_RECEIPT) {}

bool ComandaCloseCashPayReceipt::InternalExecuteCommand() {
    return device.IFD75();
}
