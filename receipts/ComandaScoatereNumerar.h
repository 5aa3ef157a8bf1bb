#pragma once

#include "receipts/CashOperationCommand.h"

// Cash taken out of the drawer. The amount is held negative, the way the
// printer's cash command tells a withdrawal.
class ComandaScoatereNumerar : public CashOperationCommand {
  public:
    explicit ComandaScoatereNumerar(FiscalDevice& printer);
};
