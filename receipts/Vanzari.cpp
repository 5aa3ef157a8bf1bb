#include "receipts/Vanzari.h"

#include "receipts/ComandaBazaVanzare.h"
#include "receipts/ComandaSubtotal.h"
#include "receipts/IDCommanda.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace {

__extension__ using Wide = __int128;

constexpr const char* kOutOfRange = "Receipt amounts out of range";
constexpr const char* kUnsetNumber = "Valoare nespecificata pentru un parametru de tip numar(int)";

std::int64_t narrow(Wide value) {
    if (value > std::numeric_limits<std::int64_t>::max() ||
        value < std::numeric_limits<std::int64_t>::min()) {
        throw std::overflow_error(kOutOfRange);
    }
    return static_cast<std::int64_t>(value);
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

Wide magnitude(std::int64_t value) {
    return value < 0 ? -static_cast<Wide>(value) : static_cast<Wide>(value);
}

}  // namespace

std::int64_t mulDivRounded(std::int64_t a, std::int64_t b, std::int64_t denominator) {
    Wide numerator = static_cast<Wide>(a) * b;
    Wide divisor = denominator;
    if (divisor < 0) {
        numerator = -numerator;
        divisor = -divisor;
    }
    Wide quotient = numerator / divisor;
    const Wide remainder = numerator % divisor;
    const Wide twice = remainder < 0 ? -2 * remainder : 2 * remainder;
    if (twice >= divisor) {
        quotient += numerator < 0 ? -1 : 1;
    }
    return narrow(quotient);
}

std::int64_t addChecked(std::int64_t a, std::int64_t b) {
    return narrow(static_cast<Wide>(a) + b);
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

void Vanzari::fail(ReceiptErrors finding, std::string text) {
    *error = std::move(text);
    findings.insert(finding);
}

void Vanzari::refuseLargerThan(ReceiptErrors finding, const char* head, std::int64_t discount,
                               const char* baseHead, std::int64_t base) {
    if (addChecked(base, discount) < 0) {
        fail(finding, head + decimal(discount) + baseHead + decimal(base) + ".");
    }
}

bool Vanzari::adaugaVanzare(const ComandaBazaVanzare& sale) {
    const int group = checkedGroup(sale, "Lipseste pretul!", "Lipseste cantitatea!");
    if (group == 0) {
        return false;
    }
    const std::int64_t value = mulDivRounded(sale.price.value, sale.quantity.value, kQuantityScale);
    const std::int64_t percent =
        sale.discountPercent.isSet ? mulDivRounded(value, sale.discountPercent.value, kPercentScale)
                                   : 0;
    const std::int64_t amount = sale.discountValue.isSet ? sale.discountValue.value : 0;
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
        shares[g] = mulDivRounded(groupTotals[g], value, total);
        sum = addChecked(sum, shares[g]);
    }
    // The rounding remainder goes to the largest share, the lower group on a tie.
    if (sum != value) {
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
        operations.push_back({shares[g], g + 1, 0});
    }
    return value;
}
