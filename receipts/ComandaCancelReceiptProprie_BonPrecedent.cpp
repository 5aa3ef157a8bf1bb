/*
 * Makes the same IFD14 call as the current-receipt cancel. Only its command kind,
 * CMD_CANCEL_RECEIPT_BON_PRECEDENT, differs, so the two cancels can be told apart.
 */
#include "receipts/ComandaCancelReceiptProprie_BonPrecedent.h"

#include "commands/FiscalDevice.h"

ComandaCancelReceiptProprie_BonPrecedent::ComandaCancelReceiptProprie_BonPrecedent(
    FiscalDevice& printer)
    : Comanda(printer, CMD_CANCEL_RECEIPT_BON_PRECEDENT) {}

bool ComandaCancelReceiptProprie_BonPrecedent::InternalExecuteCommand() {
    return device.IFD14();
}
