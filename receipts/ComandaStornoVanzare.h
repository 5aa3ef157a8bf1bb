#pragma once

#include "receipts/ComandaBazaVanzare.h"

// A storno line. Its price is held negative, the way the printer's storno
// takes it.
class ComandaStornoVanzare : public ComandaBazaVanzare {
  public:
    explicit ComandaStornoVanzare(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
