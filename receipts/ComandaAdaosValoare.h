#pragma once

#include "receipts/Comanda.h"
#include "receipts/DOUBLE_NUMBER.h"

// A value addition for the sale or subtotal before it; never sent by itself.
class ComandaAdaosValoare : public Comanda {
  public:
    explicit ComandaAdaosValoare(FiscalDevice& printer);

    DOUBLE_NUMBER amount;
};
