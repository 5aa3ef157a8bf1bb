#pragma once

#include "receipts/Comanda.h"

// Cancels a fiscal receipt that an earlier job left open.
class ComandaCancelReceiptProprie_BonPrecedent : public Comanda {
  public:
    explicit ComandaCancelReceiptProprie_BonPrecedent(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
