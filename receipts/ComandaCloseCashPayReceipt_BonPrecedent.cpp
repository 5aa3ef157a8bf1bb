/*
 * Makes the same IFD75 call as ComandaCloseCashPayReceipt. Only the command kind,
 * CMD_CLOSE_CASH_PAY_RECEIPT_BON_PRECEDENT, differs between the two closes.
 */
#include "receipts/ComandaCloseCashPayReceipt_BonPrecedent.h"

#include "commands/FiscalDevice.h"

ComandaCloseCashPayReceipt_BonPrecedent::ComandaCloseCashPayReceipt_BonPrecedent(
    FiscalDevice& printer)
    : Comanda(printer, CMD_CLOSE_CASH_PAY_RECEIPT_BON_PRECEDENT) {}

bool ComandaCloseCashPayReceipt_BonPrecedent::InternalExecuteCommand() {
    return device.IFD75();
}
