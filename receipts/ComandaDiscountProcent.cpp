/*
 * Limits the positive percentage to the configured discount range. ComandaDiscount negates it when
 * folding.
 */
#include "receipts/ComandaDiscountProcent.h"

#include "device/CFG.h"

ComandaDiscountProcent::ComandaDiscountProcent(FiscalDevice& printer)
    : Comanda(printer, CMD_DISCOUNT_PROCENT),
      percent(CFG::DISCOUNT_PROCENT_MIN, CFG::DISCOUNT_PROCENT_MAX, CFG::NR_ZECIMALE) {}
