#pragma once

#include "receipts/Comanda.h"

// Closes a fiscal receipt without payment lines, paying the rest in cash.
class ComandaCloseCashPayReceipt : public Comanda {
  public:
    explicit ComandaCloseCashPayReceipt(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
