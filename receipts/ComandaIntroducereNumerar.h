#pragma once

#include "receipts/CashOperationCommand.h"

// Cash put into the drawer; takes the payment limits.
class ComandaIntroducereNumerar : public CashOperationCommand {
  public:
    explicit ComandaIntroducereNumerar(FiscalDevice& printer);
};
