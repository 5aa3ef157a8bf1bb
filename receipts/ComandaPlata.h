#pragma once

#include "commands/ReceiptOptions.h"
#include "receipts/Comanda.h"
#include "receipts/DOUBLE_NUMBER.h"

// A payment of one type; without an amount it pays the rest.
class ComandaPlata : public Comanda {
  public:
    explicit ComandaPlata(FiscalDevice& printer);

    OptionPaymentType paymentType = OptionPaymentType_0;
    bool paymentTypeGiven = false;
    DOUBLE_NUMBER amount;

  protected:
    bool InternalExecuteCommand() override;
};
