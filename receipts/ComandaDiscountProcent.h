#pragma once

#include "receipts/Comanda.h"
#include "receipts/PROCENT_NUMBER.h"

// A percentage discount for the sale or subtotal before it; never sent by itself.
class ComandaDiscountProcent : public Comanda {
  public:
    explicit ComandaDiscountProcent(FiscalDevice& printer);

    PROCENT_NUMBER percent;
};
