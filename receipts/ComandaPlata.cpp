/*
 * Pays through IFD48 with the payment type and amount, the amount bounded by the configured
 * payment range.
 */
#include "receipts/ComandaPlata.h"

#include "commands/FiscalDevice.h"
#include "device/CFG.h"

ComandaPlata::ComandaPlata(FiscalDevice& printer)
    : Comanda(printer, CMD_PLATA),
      amount(CFG::VALOARE_PLATA_MIN, CFG::VALOARE_PLATA_MAX, CFG::NR_ZECIMALE) {}

bool ComandaPlata::InternalExecuteCommand() {
    return device.IFD48(paymentType, amount);
}
