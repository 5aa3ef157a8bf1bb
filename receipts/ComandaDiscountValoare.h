#pragma once

#include "receipts/Comanda.h"
#include "receipts/DOUBLE_NUMBER.h"

// A value discount for the sale or subtotal before it; never sent by itself.
class ComandaDiscountValoare : public Comanda {
  public:
    explicit ComandaDiscountValoare(FiscalDevice& printer);

    DOUBLE_NUMBER amount;
};
