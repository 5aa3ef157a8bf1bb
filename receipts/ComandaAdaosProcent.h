#pragma once

#include "receipts/Comanda.h"
#include "receipts/PROCENT_NUMBER.h"

// A percentage addition for the sale or subtotal before it; never sent by itself.
class ComandaAdaosProcent : public Comanda {
  public:
    explicit ComandaAdaosProcent(FiscalDevice& printer);

    PROCENT_NUMBER percent;
};
