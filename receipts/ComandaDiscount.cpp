/*
 * Folds discount and addition lines into a sale or a subtotal. The constructor gives the signed
 * percent a range from minus the largest discount to the largest addition, and gives the signed
 * value the same kind of range. Each SetDiscount overload passes its line's number to fold,
 * negating it for a discount. A discount of 250 is stored as -250, and an addition of 250 stays
 * 250.
 */
#include "receipts/ComandaDiscount.h"

#include "device/CFG.h"
#include "receipts/ComandaAdaosProcent.h"
#include "receipts/ComandaAdaosValoare.h"
#include "receipts/ComandaDiscountProcent.h"
#include "receipts/ComandaDiscountValoare.h"
#include "receipts/NumberReader.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

namespace {

// Through the virtual slot, so that a percentage of exactly 100 becomes 99.99.
void fold(DOUBLE_NUMBER& target, const DOUBLE_NUMBER& source, bool negate) {
    // An unset number means the line gave no value. It is refused rather than folded in as zero.
    if (!source.isSet) {
        throw std::invalid_argument("Valoare nespecificata pentru un parametru de tip numar(int)");
    }
    // The most negative integer has no positive counterpart.
    if (negate && source.value == std::numeric_limits<std::int32_t>::min()) {
        throw std::invalid_argument(NumberReader::kUnsupportedNumber);
    }
    const std::int32_t value = negate ? -source.value : source.value;
    target.setValue(value);
}

}  // namespace

// Casting to a signed 64-bit value before negating keeps each lower limit negative, even if the
// configured maximum has an unsigned type.
ComandaDiscount::ComandaDiscount(FiscalDevice& printer, IDCommanda kind)
    : Comanda(printer, kind),
      discountPercent(-static_cast<std::int64_t>(CFG::DISCOUNT_PROCENT_MAX), CFG::ADAOS_PROCENT_MAX,
                      CFG::NR_ZECIMALE),
      discountValue(-static_cast<std::int64_t>(CFG::DISCOUNT_VALOARE_MAX), CFG::ADAOS_VALOARE_MAX,
                    CFG::NR_ZECIMALE) {}

void ComandaDiscount::SetDiscount(const ComandaDiscountProcent& discount) {
    fold(discountPercent, discount.percent, true);
}

void ComandaDiscount::SetDiscount(const ComandaDiscountValoare& discount) {
    fold(discountValue, discount.amount, true);
}

void ComandaDiscount::SetDiscount(const ComandaAdaosProcent& addition) {
    fold(discountPercent, addition.percent, false);
}

void ComandaDiscount::SetDiscount(const ComandaAdaosValoare& addition) {
    fold(discountValue, addition.amount, false);
}
