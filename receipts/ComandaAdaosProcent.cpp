/*
 * Bounds the percentage by CFG's ADAOS_PROCENT limits at NR_ZECIMALE decimals. With no override of
 * InternalExecuteCommand, running it sends nothing.
 */
#include "receipts/ComandaAdaosProcent.h"

#include "device/CFG.h"

ComandaAdaosProcent::ComandaAdaosProcent(FiscalDevice& printer)
    : Comanda(printer, CMD_ADAOS_PROCENT),
      percent(CFG::ADAOS_PROCENT_MIN, CFG::ADAOS_PROCENT_MAX, CFG::NR_ZECIMALE) {}
