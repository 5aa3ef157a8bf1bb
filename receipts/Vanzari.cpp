/*
 * Recomputes a receipt's amounts in 64-bit integers. adaugaVanzare and adaugaStornare turn price ×
 * quantity into minor units through mulDivRounded, test the result against what it discounts or
 * cancels, and book it into total, groupTotals and operations. adaugaSubtotal spreads a discount
 * over what was booked before it, so lines must come in receipt order. An amount that is too large
 * is recorded as a finding and still booked. Only a missing price, a missing quantity, a bad group
 * or a discount on a zero subtotal returns false. Any overflow raises std::overflow_error.
 */
#include "receipts/Vanzari.h"

#include "receipts/ComandaBazaVanzare.h"
#include "receipts/ComandaSubtotal.h"
#include "receipts/IDCommanda.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kOutOfRange = "Receipt amounts out of range";
constexpr const char* kUnsetNumber = "Valoare nespecificata pentru un parametru de tip numar(int)";

// An unsigned 128-bit number, enough for the product of two amounts; written
// out because the 32-bit build has no built-in 128-bit type.
struct Magnitude128 {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

// Schoolbook product of 32-bit halves: each partial product fits in 64 bits, and the high word
// gathers the upper halves of the cross terms plus the carry out of the middle.
Magnitude128 multiply(std::uint64_t a, std::uint64_t b) {
    const std::uint64_t aLow = a & 0xFFFFFFFFu, aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xFFFFFFFFu, bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t highHigh = aHigh * bHigh;
    // Three terms, each below 2^32, sum to less than 2^34, so middle cannot overflow; its upper
    // bits are the carry.
    const std::uint64_t middle = (lowLow >> 32) + (highLow & 0xFFFFFFFFu) + (lowHigh & 0xFFFFFFFFu);
    return {highHigh + (highLow >> 32) + (lowHigh >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

// Long division by a divisor of at most 2^63; the remainder goes to `remainder`.
Magnitude128 divide(Magnitude128 dividend, std::uint64_t divisor, std::uint64_t& remainder) {
    Magnitude128 quotient;
    remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const std::uint64_t next =
            bit >= 64 ? (dividend.high >> (bit - 64)) & 1u : (dividend.low >> bit) & 1u;
        // Before the shift, remainder is below divisor, which magnitude keeps at or below 2^63, so
        // the shifted value still fits in 64 bits.
        remainder = (remainder << 1) | next;
        if (remainder >= divisor) {
            remainder -= divisor;
            if (bit >= 64) {
                quotient.high |= std::uint64_t{1} << (bit - 64);
            } else {
                quotient.low |= std::uint64_t{1} << bit;
            }
        }
    }
    return quotient;
}

std::uint64_t magnitude(std::int64_t value) {
    // Negating in unsigned arithmetic gives 2^63 for the minimum int64, which has no positive
    // int64.
    return value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
}

std::int64_t valueOf(const DOUBLE_NUMBER& number) {
    if (!number.isSet) {
        throw std::invalid_argument(kUnsetNumber);
    }
    return number.value;
}

std::string decimal(std::int64_t value) {
    return std::to_string(value);
}

}  // namespace

std::int64_t mulDivRounded(std::int64_t a, std::int64_t b, std::int64_t denominator) {
    if (denominator == 0) {
        throw std::overflow_error(kOutOfRange);
    }
    const bool negative = ((a < 0) != (b < 0)) != (denominator < 0);
    const std::uint64_t divisor = magnitude(denominator);
    std::uint64_t remainder = 0;
    Magnitude128 quotient = divide(multiply(magnitude(a), magnitude(b)), divisor, remainder);
    // Halves are rounded away from zero.
    if (remainder >= divisor - remainder) {
        // The test means 2 × remainder ≥ divisor without doubling. For 1999 × 1500 / 1000 the
        // quotient is 2998 with remainder 500; 500 ≥ 500, so the result is 2999. With one negative
        // factor it is −2999, because the sign is applied only afterwards.
        if (++quotient.low == 0) {
            ++quotient.high;
        }
    }
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    // A negative result may reach 2^63, since −2^63 is an int64; a positive one stops at 2^63 − 1.
    if (quotient.high != 0 || quotient.low > limit) {
        throw std::overflow_error(kOutOfRange);
    }
    if (negative) {
        return static_cast<std::int64_t>(0 - quotient.low);
    }
    return static_cast<std::int64_t>(quotient.low);
}

std::int64_t addChecked(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        throw std::overflow_error(kOutOfRange);
    }
    return sum;
}

int Vanzari::checkedGroup(const ComandaBazaVanzare& line, const char* noPrice,
                          const char* noQuantity) {
    if (!line.price.isSet) {
        *error = noPrice;
        return 0;
    }
    if (!line.quantity.isSet) {
        *error = noQuantity;
        return 0;
    }
    // 'A' gives 1 and 'F' gives 6; any other value falls outside 1..kGroups.
    const int group = line.vatGroup.value - 'A' + 1;
    if (group < 1 || group > kGroups) {
        // A rate the receipt could not turn into a class never gets here; an
        // index outside the six groups must not be booked.
        *error = "Valoare nesuportata pentru grupa TVA";
        return 0;
    }
    return group;
}

void Vanzari::book(std::int64_t value, int group) {
    total = addChecked(total, value);
    groupTotals[group - 1] = addChecked(groupTotals[group - 1], value);
    operations.push_back({value, group, 0});
}

// Only the latest message stays in the error text, while the findings set keeps each kind once,
// however often it recurs.
void Vanzari::fail(ReceiptErrors finding, std::string text) {
    *error = std::move(text);
    findings.insert(finding);
}

void Vanzari::refuseLargerThan(ReceiptErrors finding, const char* head, std::int64_t discount,
                               const char* baseHead, std::int64_t base) {
    // Discounts arrive negative. A base of 1000 with a discount of −1200 sums to −200, which is a
    // finding; a positive discount on a non-negative base never is.
    if (addChecked(base, discount) < 0) {
        fail(finding, head + decimal(discount) + baseHead + decimal(base) + ".");
    }
}

bool Vanzari::adaugaVanzare(const ComandaBazaVanzare& sale) {
    const int group = checkedGroup(sale, "Lipseste pretul!", "Lipseste cantitatea!");
    if (group == 0) {
        return false;
    }
    // Quantity is in thousandths: a price of 250 at quantity 2500 gives 625.
    const std::int64_t value = mulDivRounded(sale.price.value, sale.quantity.value, kQuantityScale);
    const std::int64_t percent =
        sale.discountPercent.isSet ? mulDivRounded(value, sale.discountPercent.value, kPercentScale)
                                   : 0;
    const std::int64_t amount = sale.discountValue.isSet ? sale.discountValue.value : 0;
    // The percent discount is in hundredths of a percent: 625 at −1000 gives −62.5, rounded to
    // −63. Each discount is tested against the value on its own, not their sum, and the line is
    // booked after a finding too.
    refuseLargerThan(SaleValueDiscountTooLarge,
                     "Discountul valoric este mai mare decat valoarea produsului! Valoarea "
                     "discountului = ",
                     amount, ", valoare produs = ", value);
    refuseLargerThan(SalePercentDiscountTooLarge,
                     "Discountul procentual este mai mare decat valoarea produsului! Valoarea "
                     "discountului = ",
                     percent, ", valoare produs = ", value);
    book(addChecked(addChecked(value, percent), amount), group);
    return true;
}

bool Vanzari::adaugaStornare(const ComandaBazaVanzare& storno) {
    const int group =
        checkedGroup(storno, "Pretul storno nu este setat!", "Cantitatea storno nu este setata!");
    if (group == 0) {
        return false;
    }
    // The printer takes a storno at its price and quantity; a line discount
    // written on it changes nothing.
    const std::int64_t value =
        mulDivRounded(storno.price.value, storno.quantity.value, kQuantityScale);
    // A storno lowers the sums only when its value is negative. Both the receipt total and the
    // group total are tested before the storno is booked.
    if (addChecked(total, value) < 0) {
        fail(StornoExceedsSales,
             "Valoarea storno este mai mare decat valoarea totala! Valoarea storno = " +
                 decimal(value) + ", vanzari curente = " + decimal(total) + ".");
    }
    const std::int64_t inGroup = groupTotals[group - 1];
    if (addChecked(inGroup, value) < 0) {
        fail(StornoExceedsSales,
             "Valoarea storno este mai mare decat valoarea totala pentru grupa de TVA! " +
                 decimal(group) + ".Valoare storno = " + decimal(value) +
                 ", vanzari pentru grupa de TVA = " + decimal(inGroup) + ".");
    }
    book(value, group);
    return true;
}

bool Vanzari::adaugaSubtotal(const ComandaSubtotal& subtotal) {
    const std::int64_t current = total;
    const bool hasPercent = subtotal.discountPercent.isSet;
    const bool hasValue = subtotal.discountValue.isSet;
    if (!hasPercent && !hasValue) {
        return true;  // a plain subtotal books nothing
    }
    if (current == 0) {
        fail(DiscountOnZeroSubtotal,
             IDCommandaToString(CMD_SUBTOTAL) +
                 ". Subtotalul calculat este zero. Nu este posibil discount sau majorare la un "
                 "subtotal zero!");
        return false;
    }
    // The percent discount runs first and already changes groupTotals, which the value discount's
    // split then reads. total is raised only at the end.
    const std::int64_t percent = hasPercent ? calculeazaDiscountulProcentual(subtotal) : 0;
    const std::int64_t value = hasValue ? calculeazaDiscountulValoric(subtotal) : 0;
    refuseLargerThan(SubtotalValueDiscountTooLarge,
                     "Discountul valoric pentru subtotal este mai mare decat vanzarile curente! "
                     "Valoarea discountului = ",
                     value, ", valoarea produselor = ", current);
    refuseLargerThan(SubtotalPercentDiscountTooLarge,
                     "Discountul procentual pentru subtotal este mai mare decat vanzarile curente! "
                     "Valoarea discountului = ",
                     percent, ", valoarea produselor = ", current);
    total = addChecked(total, addChecked(value, percent));
    return true;
}

std::int64_t Vanzari::calculeazaDiscountulProcentual(const ComandaSubtotal& subtotal) {
    const std::int64_t percent = valueOf(subtotal.discountPercent);
    std::int64_t sum = 0;
    // Each booked operation gets its own rounded share and keeps the discounted value, so a later
    // percent subtotal compounds on it. Two operations of 333 at −1000 each give −33, −66 in all,
    // where 666 would give −67.
    for (OperatiuneBon& operation : operations) {
        const std::int64_t share = mulDivRounded(operation.value, percent, kPercentScale);
        operation.value = addChecked(operation.value, share);
        groupTotals[operation.group - 1] = addChecked(groupTotals[operation.group - 1], share);
        groupAdjustments[operation.group - 1] =
            addChecked(groupAdjustments[operation.group - 1], share);
        sum = addChecked(sum, share);
    }
    return sum;
}

std::int64_t Vanzari::calculeazaDiscountulValoric(const ComandaSubtotal& subtotal) {
    const std::int64_t value = valueOf(subtotal.discountValue);
    if (value == 0) {
        return 0;
    }
    if (total == 0) {
        // The subtotal refuses a zero total before it spreads anything.
        throw std::logic_error("subtotal value spread over a zero total");
    }
    std::array<std::int64_t, kGroups> shares{};
    std::int64_t sum = 0;
    for (int g = 0; g < kGroups; ++g) {
        // Shares follow each group's total: 600 and 400 of 1000 sharing −333 give −199.8 and
        // −133.2, rounded to −200 and −133.
        shares[g] = mulDivRounded(groupTotals[g], value, total);
        sum = addChecked(sum, shares[g]);
    }
    // The rounding remainder goes to the largest share, the lower group on a tie.
    if (sum != value) {
        // With 500 and 500 sharing −1, each −0.5 rounds to −1, so the sum is −2; the +1 goes to
        // group A, leaving 0 and −1.
        int largest = 0;
        for (int g = 1; g < kGroups; ++g) {
            if (magnitude(shares[g]) > magnitude(shares[largest])) {
                largest = g;
            }
        }
        shares[largest] = addChecked(shares[largest], value - sum);
    }
    for (int g = 0; g < kGroups; ++g) {
        groupTotals[g] = addChecked(groupTotals[g], shares[g]);
        groupAdjustments[g] = addChecked(groupAdjustments[g], shares[g]);
        // One operation per group, zero shares included, so each value discount adds kGroups
        // entries for later percent subtotals to scale.
        operations.push_back({shares[g], g + 1, 0});
    }
    return value;
}
