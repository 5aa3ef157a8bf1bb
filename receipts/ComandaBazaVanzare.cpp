/*
 * Fills a sale from a decoded line in either the FiscalNet or the Orvel field layout, then sends
 * it through whichever FiscalDevice member the subclass passes to sendSale. Price bounds come from
 * the subclass; quantity bounds and decimals come from CFG. Field 0 is read by neither layout.
 * texts() exposes the name and unit exactly as they will be sent.
 */
#include "receipts/ComandaBazaVanzare.h"

#include "commands/FiscalDevice.h"
#include "device/CFG.h"
#include "receipts/TextHelpers.h"

#include <stdexcept>

namespace {

// The printer's widths for an article name and its unit.
constexpr std::size_t kNameLength = 30;
constexpr std::size_t kUnitLength = 3;

// Throws before any field is assigned, so a short line leaves the sale untouched.
void requireFields(const std::vector<std::string>& fields, std::size_t count) {
    if (fields.size() < count) {
        throw std::invalid_argument("Numarul argumentelor comenzii este incorect!");
    }
}

}  // namespace

ComandaBazaVanzare::ComandaBazaVanzare(FiscalDevice& printer, IDCommanda kind,
                                       std::int64_t minimumPrice, std::int64_t maximumPrice)
    : ComandaDiscount(printer, kind),
      price(minimumPrice, maximumPrice, CFG::NR_ZECIMALE),
      quantity(CFG::CANTITATE_MIN, CFG::CANTITATE_MAX, CFG::NR_ZECIMALE_CANTITATE) {}

void ComandaBazaVanzare::ProcessInputParameters_FiscalNet(std::vector<std::string>& fields) {
    requireFields(fields, 7);
    // Longer names are cut to the printer's 30 bytes, and units to 3.
    name = fields[1].substr(0, kNameLength);
    price.setValue(fields[2]);
    quantity.setValue(fields[3]);
    unit = fields[4].substr(0, kUnitLength);
    vatGroup.setValue(fields[5]);
    articleGroup.setValue(fields[6]);
}

void ComandaBazaVanzare::ProcessInputParameters_Orvel(std::vector<std::string>& fields) {
    requireFields(fields, 9);
    name = fields[1].substr(0, kNameLength);
    // Orvel numbers pass through normalizeDoubleString with the field's own decimals before
    // setValue parses them.
    price.setValue(normalizeDoubleString(fields[2], price.decimals));
    quantity.setValue(normalizeDoubleString(fields[3], quantity.decimals));
    // An empty or "0" department leaves department unset, so sendSale passes null for it.
    if (!fields[4].empty() && fields[4] != "0") {
        department.setValue(fields[4]);
    }
    // Fields 5, 7 and 8 are not read. The unit is taken only when there are exactly 10 fields;
    // with 9, the earlier unit stays.
    vatGroup.setValue(fields[6]);
    if (fields.size() == 10) {
        unit = fields[9].substr(0, kUnitLength);
    }
}

// Built with the same conversion as sendSale, so these are the very texts sent.
std::vector<std::wstring> ComandaBazaVanzare::texts() const {
    return {convertStringToWideString(name), convertStringToWideString(unit)};
}

bool ComandaBazaVanzare::sendSale(SaleMember member) {
    const std::wstring wideName = convertStringToWideString(name);
    const std::wstring wideUnit = convertStringToWideString(unit);
    // The member pointer picks the printer call. vatGroup is cast to OptionVATClass, the discounts
    // come from ComandaDiscount, and unset article group or department go as null.
    return (device.*member)(wideName.c_str(), wideUnit.c_str(),
                            static_cast<OptionVATClass>(vatGroup.value), price, quantity,
                            discountPercent, discountValue, nullptr,
                            articleGroup.isSet ? &articleGroup.value : nullptr,
                            department.isSet ? &department.value : nullptr, nullptr, nullptr);
}
