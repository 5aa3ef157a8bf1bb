#pragma once

#include "receipts/Comanda.h"

// The daily report with zeroing, which ends the fiscal day.
class ComandaRaportZ : public Comanda {
  public:
    explicit ComandaRaportZ(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
