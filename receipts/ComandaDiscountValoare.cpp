/*
 * Limits the discount amount to its configured range. ComandaDiscount stores it negated.
 */
#include "receipts/ComandaDiscountValoare.h"

#include "device/CFG.h"

ComandaDiscountValoare::ComandaDiscountValoare(FiscalDevice& printer)
    : Comanda(printer, CMD_DISCOUNT_VALOARE),
      amount(CFG::DISCOUNT_VALOARE_MIN, CFG::DISCOUNT_VALOARE_MAX, CFG::NR_ZECIMALE) {}
