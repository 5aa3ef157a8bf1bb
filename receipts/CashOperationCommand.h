#pragma once

#include "receipts/Comanda.h"
#include "receipts/DOUBLE_NUMBER.h"

#include <cstdint>
#include <string>

// Cash put into or taken out of the drawer outside a receipt: one printer
// command whose amount's sign tells the direction.
class CashOperationCommand : public Comanda {
  public:
    double operatorNumber = 0;
    std::wstring operatorPassword;
    DOUBLE_NUMBER amount;

  protected:
    CashOperationCommand(FiscalDevice& printer, IDCommanda kind, std::int64_t minimumAmount,
                         std::int64_t maximumAmount);

    // An amount that was never set is refused here rather than sent as 0.
    bool InternalExecuteCommand() override;
};
