/*
 * Cash put in takes the payment limits, VALOARE_PLATA_MIN to VALOARE_PLATA_MAX, for its amount.
 */
#include "receipts/ComandaIntroducereNumerar.h"

#include "device/CFG.h"

ComandaIntroducereNumerar::ComandaIntroducereNumerar(FiscalDevice& printer)
    : CashOperationCommand(printer, CMD_INTRODUCERE_NUMERAR, CFG::VALOARE_PLATA_MIN,
                           CFG::VALOARE_PLATA_MAX) {}
