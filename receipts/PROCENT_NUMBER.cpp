/*
 * Stores a percentage in hundredths, taken from a field or a number, with exactly plus or minus
 * 10000 lowered to 9999 in size; other values pass unchanged.
 */
#include "receipts/PROCENT_NUMBER.h"

namespace {

constexpr const char* kEmptyPercent = "Received an empty value for procent number argument";

std::int32_t capFullPercent(std::int32_t number) noexcept {
    if (number == 10000) {
        return 9999;
    }
    if (number == -10000) {
        return -9999;
    }
    return number;
}

}  // namespace

void PROCENT_NUMBER::setValue(const std::string& field) {
    store(capFullPercent(readText(field, kEmptyPercent)));
}

void PROCENT_NUMBER::setValue(const std::int32_t& number) {
    store(capFullPercent(number));
}
