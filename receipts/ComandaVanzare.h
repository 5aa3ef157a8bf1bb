#pragma once

#include "receipts/ComandaBazaVanzare.h"

// A sale line, with its prices and amounts sent as the receipt gave them.
class ComandaVanzare : public ComandaBazaVanzare {
  public:
    explicit ComandaVanzare(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
