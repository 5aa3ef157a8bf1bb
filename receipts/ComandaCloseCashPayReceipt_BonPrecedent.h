#pragma once

#include "receipts/Comanda.h"

// Closes, paying the rest in cash, a fiscal receipt that an earlier job left open with a payment
// started.
class ComandaCloseCashPayReceipt_BonPrecedent : public Comanda {
  public:
    explicit ComandaCloseCashPayReceipt_BonPrecedent(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
