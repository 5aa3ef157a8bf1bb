/*
 * Makes the same IFD14 call as the other cancel commands. Only its command kind,
 * CMD_CANCEL_RECEIPT_BON_CURENT, tells it apart.
 */
#include "receipts/ComandaCancelReceiptProprie_BonCurent.h"

#include "commands/FiscalDevice.h"

ComandaCancelReceiptProprie_BonCurent::ComandaCancelReceiptProprie_BonCurent(FiscalDevice& printer)
    : Comanda(printer, CMD_CANCEL_RECEIPT_BON_CURENT) {}

bool ComandaCancelReceiptProprie_BonCurent::InternalExecuteCommand() {
    return device.IFD14();
}
