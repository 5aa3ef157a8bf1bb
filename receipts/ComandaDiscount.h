#pragma once

#include "receipts/Comanda.h"
#include "receipts/DOUBLE_NUMBER.h"
#include "receipts/PROCENT_NUMBER.h"

class ComandaDiscountProcent;
class ComandaDiscountValoare;
class ComandaAdaosProcent;
class ComandaAdaosValoare;

// A command that carries a discount or an addition of its own (a sale or a
// subtotal). Both are signed: a discount is held negative, an addition
// positive, so one percent and one value cover the four kinds.
class ComandaDiscount : public Comanda {
  public:
    // Fold a discount or addition line into this command. A later one of the
    // same kind (percent or value) replaces the earlier one. The given
    // command's number must be set; a result outside this command's limits is
    // refused.
    void SetDiscount(const ComandaDiscountProcent& discount);
    void SetDiscount(const ComandaDiscountValoare& discount);
    void SetDiscount(const ComandaAdaosProcent& addition);
    void SetDiscount(const ComandaAdaosValoare& addition);

    PROCENT_NUMBER discountPercent;
    DOUBLE_NUMBER discountValue;

  protected:
    ComandaDiscount(FiscalDevice& printer, IDCommanda kind);
};
