/*
 * Bounds the amount by CFG's ADAOS_VALOARE limits at NR_ZECIMALE decimals. With no override of
 * InternalExecuteCommand, running it sends nothing.
 */
#include "receipts/ComandaAdaosValoare.h"

#include "device/CFG.h"

ComandaAdaosValoare::ComandaAdaosValoare(FiscalDevice& printer)
    : Comanda(printer, CMD_ADAOS_VALOARE),
      amount(CFG::ADAOS_VALOARE_MIN, CFG::ADAOS_VALOARE_MAX, CFG::NR_ZECIMALE) {}
