/*
 * Runs the cancel that a receipt line asks for through the printer's IFD14 call and returns its
 * result.
 */
#include "receipts/ComandaCancelReceipt.h"

#include "commands/FiscalDevice.h"

ComandaCancelReceipt::ComandaCancelReceipt(FiscalDevice& printer)
    : Comanda(printer, CMD_ANULARE_BON) {}

bool ComandaCancelReceipt::InternalExecuteCommand() {
    return device.IFD14();
}
