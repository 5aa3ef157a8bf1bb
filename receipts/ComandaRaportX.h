#pragma once

#include "receipts/Comanda.h"

// The daily report without zeroing.
class ComandaRaportX : public Comanda {
  public:
    explicit ComandaRaportX(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
