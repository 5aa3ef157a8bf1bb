#pragma once

#include "receipts/Comanda.h"

// Closes a fiscal receipt whose payments were given.
class ComandaCloseReceipt : public Comanda {
  public:
    explicit ComandaCloseReceipt(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
