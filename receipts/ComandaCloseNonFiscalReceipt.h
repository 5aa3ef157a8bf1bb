/*
 * Declares the non-fiscal close, which carries nothing beyond its printer and its command kind.
 */
#pragma once

#include "receipts/Comanda.h"

// Closes a non-fiscal receipt.
class ComandaCloseNonFiscalReceipt : public Comanda {
  public:
    explicit ComandaCloseNonFiscalReceipt(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
