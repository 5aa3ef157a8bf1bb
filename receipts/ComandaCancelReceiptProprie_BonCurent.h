#pragma once

#include "receipts/Comanda.h"

// Cancels the receipt being printed after one of its commands failed.
class ComandaCancelReceiptProprie_BonCurent : public Comanda {
  public:
    explicit ComandaCancelReceiptProprie_BonCurent(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
