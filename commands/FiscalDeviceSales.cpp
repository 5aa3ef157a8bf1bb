// Sales, stornos, discounts and additions on the open fiscal receipt. Every
// sale field has its own prefix, width and decimals; an absent field writes
// neither its prefix nor its value.

#include <cmath>
#include <string>

#include "commands/FiscalDevice.h"
#include "commands/ReceiptFields.h"
#include "commands/ReceiptOptions.h"
#include "device/CFG.h"

namespace {

using receipt_fields::CommandId;
using receipt_fields::SetOptionalCategory;
using receipt_fields::start;

// Builds each sale, storno and discount command field by field on a CommandBuilder started from a
// CommandId and runs it with execute(). The IFD methods pick a CommandId and hand their arguments
// to one of four builders, which differ in how VAT class and department travel: as a VAT option,
// as preformatted text amounts, as a blank in the VAT place, or as a department byte with the
// class behind '&'. Optional arguments are pointers and null omits the field; an unusable name,
// department or PLU goes to refuse() instead of into the command. Sale and storno pairs share a
// builder and differ only by CommandId.
constexpr CommandId kSellPLUwithSpecifiedVAT{0x31, OptionMessageType::Ack,
                                             L"SellPLUwithSpecifiedVAT"};
// Several ids share one command byte and differ in name only, so the byte alone does not tell
// these sale forms apart; the fields their builders write do.
constexpr CommandId kSellPLUwithSpecifiedVATfromDep{0x31, OptionMessageType::Ack,
                                                    L"SellPLUwithSpecifiedVATfromDep"};
constexpr CommandId kSellPLUfromDep{0x31, OptionMessageType::Ack, L"SellPLUfromDep"};
constexpr CommandId kSellFractQtyPLUwithSpecifiedVAT{0x3D, OptionMessageType::Ack,
                                                     L"SellFractQtyPLUwithSpecifiedVAT"};
constexpr CommandId kSellPLUfromDep_{0x34, OptionMessageType::Ack, L"SellPLUfromDep_"};
constexpr CommandId kSellPLUwithSpecifiedVATfromDep_{0x34, OptionMessageType::Ack,
                                                     L"SellPLUwithSpecifiedVATfromDep_"};
constexpr CommandId kSellPLUFromFD_DB{0x32, OptionMessageType::Ack, L"SellPLUFromFD_DB"};
constexpr CommandId kStornoPLU{0x3C, OptionMessageType::Ack, L"StornoPLU"};
constexpr CommandId kStornoPLUwithSpecifiedVATfromDep{0x3C, OptionMessageType::Ack,
                                                      L"StornoPLUwithSpecifiedVATfromDep"};
constexpr CommandId kStornoPLUfromDep{0x3C, OptionMessageType::Ack, L"StornoPLUfromDep"};
constexpr CommandId kPrintDiscountOrAddition{0x3E, OptionMessageType::Data,
                                             L"PrintDiscountOrAddition"};

constexpr std::size_t kNameWidth = 36;
// A plain name takes 36 characters; with a unit it takes 30, one grave accent and 5 for the unit,
// which adds up to the same 36.
constexpr std::size_t kNameWithUnitWidth = 30;
constexpr std::size_t kUnitWidth = 5;
constexpr std::size_t kFractionalQuantityWidth = 10;
constexpr std::size_t kShortTextWidth = 12;
constexpr std::size_t kLongTextWidth = 108;
constexpr int kNamedDiscountDecimals = 6;
constexpr int kPluWidth = 5;
// Bounds checked by departmentCharacter and IFD12 before a department byte or PLU number is
// written.
constexpr double kLowestDepartment = 1;
constexpr double kHighestDepartment = 20;
constexpr double kLowestPlu = 1;
constexpr double kHighestPlu = 99999;
// With departments 1 to 20, the department byte runs from 0x81 to 0x94.
constexpr wchar_t kDepartmentBase = 0x80;
constexpr const wchar_t* kEmptyUnit = L"buc";
constexpr const wchar_t* kMissingName = L"denumire articol lipsa (pointer nul)";

// A missing name would let the next field (the VAT class or the price) take
// its place on the printer, so the sale is refused instead.
void itemName(CommandBuilder& command, const wchar_t* name) {
    if (name == nullptr) {
        command.refuse(kMissingName);
        return;
    }
    command.nameText(name, kNameWidth).separator();
}

// Name and unit, joined by a grave accent. A missing unit is an empty one.
void SetNamePLU(CommandBuilder& command, const wchar_t* name, const wchar_t* unit) {
    if (name == nullptr) {
        command.refuse(kMissingName);
        return;
    }
    // A null or empty unit is replaced by kEmptyUnit, so the field after the accent is never
    // empty.
    const wchar_t* shownUnit = (unit == nullptr || *unit == L'\0') ? kEmptyUnit : unit;
    command.nameText(name, kNameWithUnitWidth)
        .literal(L"`")
        .nameText(shownUnit, kUnitWidth)
        .separator();
}

void vatClass(CommandBuilder& command, OptionVATClass vat) {
    receipt_fields::optionalOption(command, vat);
}

// Two overloads: this one formats the number with the given decimals, the text one copies an
// amount the caller already formatted; both write the prefix only when a value is given.
void prefixed(CommandBuilder& command, const wchar_t* prefix, const double* value, int decimals) {
    if (value != nullptr) {
        command.literal(prefix).fixed(*value, decimals);
    }
}

void prefixed(CommandBuilder& command, const wchar_t* prefix, const wchar_t* text) {
    if (text != nullptr) {
        command.literal(prefix).text(text);
    }
}

// Prices and both discounts use CFG::NR_ZECIMALE decimals, quantities use
// CFG::NR_ZECIMALE_CANTITATE, and the named discount its own kNamedDiscountDecimals.
void SetPrice(CommandBuilder& command, double price) {
    command.fixed(price, CFG::NR_ZECIMALE);
}

void SetOptionalQuantity(CommandBuilder& command, const double* quantity) {
    prefixed(command, L"*", quantity, CFG::NR_ZECIMALE_CANTITATE);
}

void SetDiscountPercentage(CommandBuilder& command, const double* percent) {
    prefixed(command, L",", percent, CFG::NR_ZECIMALE);
}

void SetDiscountValue(CommandBuilder& command, const double* value) {
    prefixed(command, L":", value, CFG::NR_ZECIMALE);
}

void SetOptionalDiscNamed(CommandBuilder& command, const double* named) {
    prefixed(command, L"@", named, kNamedDiscountDecimals);
}

// The department travels as one byte, 0x80 plus its number; a number outside
// the printer's departments would be some other byte (or none at all).
void departmentCharacter(CommandBuilder& command, double department) {
    // The fraction is dropped before the range check: 3.7 becomes 3 and goes out as character
    // 0x83, while 0.5 truncates to 0 and is refused. Written as a negated range test, a NaN fails
    // it too. The refusal text shows the value as passed, not the truncated one.
    const double number = std::trunc(department);
    if (!(number >= kLowestDepartment && number <= kHighestDepartment)) {
        command.refuse(L"departament " + CommandBuilder::numberText(department));
        return;
    }
    command.literal(std::wstring(1, static_cast<wchar_t>(kDepartmentBase + number)));
}

void optionalDepartment(CommandBuilder& command, const double* department) {
    // Only a given department writes '&' and its byte; IFD20 and IFD3 always pass null here.
    if (department != nullptr) {
        command.literal(L"&");
        departmentCharacter(command, *department);
    }
}

void texts(CommandBuilder& command, const wchar_t* shortText, const wchar_t* longText) {
    // The short text follows '!' padded to 12 characters; the long text goes after a separator
    // padded to 108, so a long text without a short one reads ";long".
    if (shortText != nullptr) {
        command.literal(L"!").paddedText(shortText, kShortTextWidth);
    }
    if (longText != nullptr) {
        command.separator().paddedText(longText, kLongTextWidth);
    }
}

// Quantity, percent, value and named discount, in the order most sales use.
void adjustments(CommandBuilder& command, const double* quantity, const double* percent,
                 const double* value, const double* named) {
    SetOptionalQuantity(command, quantity);
    SetDiscountPercentage(command, percent);
    SetDiscountValue(command, value);
    SetOptionalDiscNamed(command, named);
}

// name; [VAT;] price [*qty] [,pct] [:val] [@named] [+cat] [&dep] [!short] [;long]
CommandBuilder saleWithVat(const CommandId& id, const wchar_t* name, OptionVATClass vat,
                           double price, const double* quantity, const double* percent,
                           const double* value, const double* named, const double* category,
                           const double* department, const wchar_t* shortText,
                           const wchar_t* longText) {
    // Only the name, class and price are always written; every later step writes nothing for a
    // null pointer, so a plain sale ends right after the price.
    CommandBuilder command = start(id);
    itemName(command, name);
    vatClass(command, vat);
    SetPrice(command, price);
    adjustments(command, quantity, percent, value, named);
    SetOptionalCategory(command, category);
    optionalDepartment(command, department);
    texts(command, shortText, longText);
    return command;
}

// The receipt side's form: every amount already formatted as text.
CommandBuilder saleFromTexts(const CommandId& id, const wchar_t* name, const wchar_t* unit,
                             OptionVATClass vat, const wchar_t* price, const wchar_t* quantity,
                             const wchar_t* percent, const wchar_t* value, const wchar_t* named,
                             const double* category, const double* department,
                             const wchar_t* shortText, const wchar_t* longText) {
    CommandBuilder command = start(id);
    SetNamePLU(command, name, unit);
    vatClass(command, vat);
    // The price text is written as given with no decimals applied, and the optional amounts below
    // go through the text overload of prefixed in the same way.
    command.text(price);
    prefixed(command, L"*", quantity);
    prefixed(command, L",", percent);
    prefixed(command, L":", value);
    prefixed(command, L"@", named);
    SetOptionalCategory(command, category);
    optionalDepartment(command, department);
    texts(command, shortText, longText);
    return command;
}

// A blank stands where the VAT class would be: the department gives it.
CommandBuilder saleFromDepartment(const CommandId& id, const wchar_t* name, double price,
                                  const double* quantity, const double* percent,
                                  const double* value, const double* named, const double* category,
                                  const double* department, const wchar_t* shortText,
                                  const wchar_t* longText) {
    CommandBuilder command = start(id);
    itemName(command, name);
    command.literal(L" ;");
    SetPrice(command, price);
    adjustments(command, quantity, percent, value, named);
    SetOptionalCategory(command, category);
    optionalDepartment(command, department);
    texts(command, shortText, longText);
    return command;
}

// name; department-byte; price ... with the category before the named discount.
CommandBuilder saleInDepartment(const CommandId& id, const wchar_t* name, double department,
                                double price, const double* quantity, const OptionVATClass* vat,
                                const double* percent, const double* value, const double* category,
                                const double* named, const wchar_t* shortText,
                                const wchar_t* longText) {
    CommandBuilder command = start(id);
    itemName(command, name);
    // Here the department byte is required, carries no '&' and is followed by a separator, unlike
    // the optional department of the other builders.
    departmentCharacter(command, department);
    command.separator();
    SetPrice(command, price);
    SetOptionalQuantity(command, quantity);
    // Here '&' carries the VAT class. A class of 0 writes nothing at all: '&'
    // alone would make the printer take the next byte for the class.
    if (vat != nullptr && *vat != 0) {
        command.literal(L"&").option(*vat);
    }
    SetDiscountPercentage(command, percent);
    SetDiscountValue(command, value);
    // Category comes before the named discount here, the reverse of the other builders, which run
    // adjustments() and then SetOptionalCategory.
    SetOptionalCategory(command, category);
    SetOptionalDiscNamed(command, named);
    texts(command, shortText, longText);
    return command;
}

}  // namespace

bool FiscalDevice::IFD20(const wchar_t* name, OptionVATClass vat, double price, double* quantity,
                         double* percent, double* value, double* named, double* category,
                         const wchar_t* shortText, const wchar_t* longText) {
    // IFD20 and IFD3 pass no department, so '&' never appears in their commands.
    return execute(saleWithVat(kSellPLUwithSpecifiedVAT, name, vat, price, quantity, percent, value,
                               named, category, nullptr, shortText, longText));
}

bool FiscalDevice::IFD3(const wchar_t* name, OptionVATClass vat, double price, double* quantity,
                        double* percent, double* value, double* named, double* category,
                        const wchar_t* shortText, const wchar_t* longText) {
    return execute(saleWithVat(kStornoPLU, name, vat, price, quantity, percent, value, named,
                               category, nullptr, shortText, longText));
}

bool FiscalDevice::IFD54(const wchar_t* name, OptionVATClass vat, double price, double* quantity,
                         double* percent, double* value, double* named, double* category,
                         double* department, const wchar_t* shortText, const wchar_t* longText) {
    return execute(saleWithVat(kSellPLUwithSpecifiedVATfromDep, name, vat, price, quantity, percent,
                               value, named, category, department, shortText, longText));
}

bool FiscalDevice::IFD27(const wchar_t* name, OptionVATClass vat, double price, double* quantity,
                         double* percent, double* value, double* named, double* category,
                         double* department, const wchar_t* shortText, const wchar_t* longText) {
    return execute(saleWithVat(kStornoPLUwithSpecifiedVATfromDep, name, vat, price, quantity,
                               percent, value, named, category, department, shortText, longText));
}

bool FiscalDevice::IFD55(const wchar_t* name, const wchar_t* unit, OptionVATClass vat,
                         const wchar_t* price, const wchar_t* quantity, const wchar_t* percent,
                         const wchar_t* value, const wchar_t* named, double* category,
                         double* department, const wchar_t* shortText, const wchar_t* longText) {
    // Same CommandId as IFD54; only the argument form differs: text amounts, and a unit joined to
    // the name.
    return execute(saleFromTexts(kSellPLUwithSpecifiedVATfromDep, name, unit, vat, price, quantity,
                                 percent, value, named, category, department, shortText, longText));
}

bool FiscalDevice::IFD28(const wchar_t* name, const wchar_t* unit, OptionVATClass vat,
                         const wchar_t* price, const wchar_t* quantity, const wchar_t* percent,
                         const wchar_t* value, const wchar_t* named, double* category,
                         double* department, const wchar_t* shortText, const wchar_t* longText) {
    return execute(saleFromTexts(kStornoPLUwithSpecifiedVATfromDep, name, unit, vat, price,
                                 quantity, percent, value, named, category, department, shortText,
                                 longText));
}

bool FiscalDevice::IFD15(const wchar_t* name, double price, double* quantity, double* percent,
                         double* value, double* named, double* category, double* department,
                         const wchar_t* shortText, const wchar_t* longText) {
    // IFD15 and IFD64 leave the VAT class to the department through saleFromDepartment's blank.
    return execute(saleFromDepartment(kSellPLUfromDep, name, price, quantity, percent, value, named,
                                      category, department, shortText, longText));
}

bool FiscalDevice::IFD64(const wchar_t* name, double price, double* quantity, double* percent,
                         double* value, double* named, double* category, double* department,
                         const wchar_t* shortText, const wchar_t* longText) {
    return execute(saleFromDepartment(kStornoPLUfromDep, name, price, quantity, percent, value,
                                      named, category, department, shortText, longText));
}

bool FiscalDevice::IFD24(const wchar_t* name, OptionVATClass vat, double price,
                         const wchar_t* fractionalQuantity, double* percent, double* value,
                         double* named, double* category, const wchar_t* shortText,
                         const wchar_t* longText) {
    CommandBuilder command = start(kSellFractQtyPLUwithSpecifiedVAT);
    itemName(command, name);
    vatClass(command, vat);
    SetPrice(command, price);
    if (fractionalQuantity != nullptr) {
        // The fractional quantity is sent as text padded to 10 characters, and adjustments() gets
        // a null quantity so '*' is written only once.
        command.literal(L"*").paddedText(fractionalQuantity, kFractionalQuantityWidth);
    }
    adjustments(command, nullptr, percent, value, named);
    SetOptionalCategory(command, category);
    texts(command, shortText, longText);
    return execute(command);
}

bool FiscalDevice::IFD34(const wchar_t* name, double department, double price, double* quantity,
                         OptionVATClass* vat, double* percent, double* value, double* category,
                         double* named, const wchar_t* shortText, const wchar_t* longText) {
    return execute(saleInDepartment(kSellPLUfromDep_, name, department, price, quantity, vat,
                                    percent, value, category, named, shortText, longText));
}

bool FiscalDevice::IFD73(const wchar_t* name, double department, double price, double* quantity,
                         double* percent, double* value, double* category, double* named,
                         const wchar_t* shortText, const wchar_t* longText) {
    // IFD73 passes a null VAT pointer, so its command never carries the '&' class field that IFD34
    // can add.
    return execute(saleInDepartment(kSellPLUwithSpecifiedVATfromDep_, name, department, price,
                                    quantity, nullptr, percent, value, category, named, shortText,
                                    longText));
}

bool FiscalDevice::IFD12(OptionSign sign, double plu, double* quantity, double* percent,
                         double* value, double* named) {
    CommandBuilder command = start(kSellPLUFromFD_DB);
    // A sign of 0 writes no sign option at all.
    if (sign != 0) {
        command.option(sign);
    }
    // Five digits hold the printer's article numbers; a fraction or a wider
    // number would be read as some other article.
    if (!(plu >= kLowestPlu && plu <= kHighestPlu) || plu != std::trunc(plu)) {
        command.refuse(L"PLU " + CommandBuilder::numberText(plu));
    } else {
        // Example: 42 passes and goes out as an integer of width 5; 12.5, 0 or 100000 are refused,
        // and a NaN fails the range test.
        command.integer(static_cast<long long>(plu), kPluWidth);
    }
    SetOptionalQuantity(command, quantity);
    SetDiscountPercentage(command, percent);
    SetDiscountValue(command, value);
    if (named != nullptr) {
        // The named discount here goes through general() rather than the fixed six decimals of
        // SetOptionalDiscNamed.
        command.literal(L"@").general(*named);
    }
    return execute(command);
}

bool FiscalDevice::IFD7(OptionType type, OptionDisplay display, double* value, double* percent,
                        double& amount) {
    CommandBuilder command = start(kPrintDiscountOrAddition);
    // data() is called before the options; the arguments then read type, separator, display, and
    // value before percent, the reverse of the order adjustments() uses.
    command.data().option(type).separator().option(display);
    SetDiscountValue(command, value);
    SetDiscountPercentage(command, percent);
    // readFirstNumber runs only when execute succeeds, because of the short-circuit &&; after a
    // failed execute, amount keeps the value the caller passed.
    return execute(command) && receipt_fields::readFirstNumber(*this, amount);
}
