#pragma once

#include "receipts/Comanda.h"

// Cancels the receipt open on the printer, as a receipt line asks.
class ComandaCancelReceipt : public Comanda {
  public:
    explicit ComandaCancelReceipt(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
