#pragma once

#include "receipts/ComandaDiscount.h"

// A printed subtotal, with the discount or addition folded into it.
class ComandaSubtotal : public ComandaDiscount {
  public:
    explicit ComandaSubtotal(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
