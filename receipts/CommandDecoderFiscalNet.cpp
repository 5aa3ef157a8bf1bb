// The handlers of the FiscalNet encoding: field 0 is the line's template,
// numbers are decimal texts ("2.5") that are rewritten in place to units of
// their decimals before they are stored.

#include "receipts/CommandDecoder.h"

#include "device/CFG.h"
#include "receipts/ComandaAdaosProcent.h"
#include "receipts/ComandaAdaosValoare.h"
#include "receipts/ComandaDiscountProcent.h"
#include "receipts/ComandaDiscountValoare.h"
#include "receipts/ComandaImprimareCodDeBare.h"
#include "receipts/ComandaPlata.h"
#include "receipts/ComandaRaportX.h"
#include "receipts/ComandaRaportX_Departament.h"
#include "receipts/ComandaRaportZ.h"
#include "receipts/ComandaStornoVanzare.h"
#include "receipts/ComandaSubtotal.h"
#include "receipts/ComandaVanzare.h"
#include "receipts/DecoderSupport.h"
#include "receipts/NumberReader.h"
#include "receipts/TextHelpers.h"

#include <exception>

using namespace decoder_support;

namespace {

// Refusal texts used only by this encoding's handlers. kBadOperation serves the cash line and both
// report lines alike.
constexpr const char* kBadOperation = "Tipul operatiunii este invalid";
constexpr const char* kBadDiscountKind = "Tipul discountului este invalid";
// Raised both when a report line is too short and when the field that selects the report is empty.
constexpr const char* kReportFieldCount =
    "Numarul argumentelor comenzii printare raport este incorect";
// Raised by readLength for any character outside '0'..'9', so a sign, a space or a decimal point
// in a bar code length is refused.
constexpr const char* kNotANumber = "Parametrul trebuie sa reprezinte un numar.";

// A code field read as an integer, any reading failure refused with the
// handler's own text.
std::int32_t readCode(const std::string& field, const char* refusal) {
    // NumberReader's own failure text is replaced, so a discount line whose kind is "x" reports
    // the discount kind as invalid rather than a number error. refuse never returns, so control
    // cannot fall off the end of the function.
    try {
        return NumberReader::readInteger(field);
    } catch (const std::exception&) {
        refuse(refusal);
    }
}

// The whole part of a sale's price or quantity, which decides whether the
// line is a storno. A blank field is refused as the empty number it is.
std::int32_t readSign(const std::string& field) {
    // Checked before reading, so an all-blank field such as "  " always gets the empty-number
    // text.
    if (trim(field).empty()) {
        refuse(NumberReader::kEmptyNumber);
    }
    // Only the integer part is read; the caller uses it for its sign alone and passes the full
    // text on unchanged.
    return NumberReader::readWholePart(field);
}

// A bar code length field: digits only, empty for the default. Read without
// overflow: a long run of digits is simply too large.
int readLength(const std::string& text, int defaultLength) {
    if (text.empty()) {
        return defaultLength;
    }
    int length = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            refuse(kNotANumber);
        }
        // Capping at 1000 keeps the int from overflowing while leaving the value above every
        // accepted length. For example, "99999999999" becomes 1000 and is then refused by the
        // caller's range check.
        length = std::min(length * 10 + (c - '0'), 1000);
    }
    // Leading zeros are harmless: "012" gives 12.
    return length;
}

// Builds a percent or value adjustment; the member pointer chooses which number of the command
// receives the amount.
template <class Command, class Number>
std::unique_ptr<Comanda> adjustment(FiscalDevice& device, std::string& valueText,
                                    Number Command::*number) {
    auto command = std::make_unique<Command>(device);
    Number& target = (*command).*number;
    // valueText refers to the caller's field, so that field holds the rewritten text afterwards.
    // The target's own decimals decide the units, which is why the command is built before the
    // text is read.
    target.setValue(normalizeDoubleString(valueText, target.decimals));
    return command;
}

}  // namespace

// Keys are the literal templates of field 0, underscores included. They are the detector's
// FiscalNet prefixes without the trailing semicolon, and the two code keys without their comma.
void CommandDecoder::createFunctionMap2() {
    static constexpr HandlerRow kFiscalNetCommands[] = {
        {"S,1,______,_,__", &CommandDecoder::command_Vanzare},
        {"C,1,______,_,__", &CommandDecoder::command_DiscountAdaos},
        {"K,1,______,_,__", &CommandDecoder::command_BonFiscalCUI},
        {"L,1,______,_,__", &CommandDecoder::command_Subtotal},
        {"P,1,______,_,__", &CommandDecoder::command_TextNefiscal},
        {"T,1,______,_,__", &CommandDecoder::command_PlataSauSubtotal},
        {"I,1,______,_,__", &CommandDecoder::command_IntroducereRetragereSuma},
        {"A,1,______,_,__", &CommandDecoder::command_RaportXZ},
        {"Z,1,______,_,__", &CommandDecoder::command_RaportXZDepartamente},
        {"84", &CommandDecoder::command_ImprimareCodDeBare},
        {"54", &CommandDecoder::command_ImprimareTextFiscal},
    };
    // Assignment replaces the whole map, so a second call leaves the same contents.
    functionMap2_ = mapOf(kFiscalNetCommands);
}

// Rewrites the payment number in place and also returns it: 2 becomes 6, 6 becomes 7, 7 becomes 2,
// and every other number is left as is. The caller refuses a result of 2, so it is input 7 that is
// refused as an advance payment.
int CommandDecoder::remapModPlata_OrvelToKastra(int& payment) {
    switch (payment) {
        case 2:
            payment = 6;
            break;
        case 7:
            payment = 2;
            break;
        case 6:
            payment = 7;
            break;
        default:
            break;
    }
    return payment;
}

// An empty text gives the default 5. The cap in readLength keeps any long digit run out of range
// here.
int CommandDecoder::parseNumberBetween1And12(const std::string& text) {
    const int length = readLength(text, 5);
    if (length < 1 || length > 12) {
        refuse("Dimensiunea codului Code128 trebuie sa fie intre 1 si 12 ");
    }
    return length;
}

// An empty text gives the default 6. For example, "8" is accepted, while "7" (odd) and "20" (too
// large) are refused.
int CommandDecoder::parseEvenNumberBetween2And18(const std::string& text) {
    const int length = readLength(text, 6);
    if (length < 2 || length > 18 || length % 2 != 0) {
        refuse("Dimensiunea codului Interleave 2of5 trebuie sa fie intre 2 si 18, si sa fie para.");
    }
    return length;
}

CommandDecoder::Command CommandDecoder::command_Vanzare(std::vector<std::string>& fields) const {
    // Nine or ten fields are accepted, the same counts command_VS2 checks, since both storno cases
    // are handed on to it with the same fields.
    if (fields.size() != 9 && fields.size() != 10) {
        refuse("Numarul argumentelor comenzii vanzare este incorect");
    }
    // Only the whole part decides the sign: "-0.50" counts as not negative.
    const std::int32_t price = readSign(fields[2]);
    const std::int32_t quantity = readSign(fields[3]);
    // A line with both parts negative cannot be turned into a storno of a positive pair, so it is
    // refused.
    if (price < 0 && quantity < 0) {
        refuse(kBothNegative);
    }
    // A negative price already carries the minus the storno wants, so the fields go on unchanged.
    if (price < 0) {
        return command_VS2(fields);
    }
    if (quantity < 0) {
        // A storno of the positive pair; the storno holds the price negative.
        fields[2] = negated(fields[2]);
        fields[3] = removeMinus(fields[3]);
        return command_VS2(fields);
    }
    auto sale = std::make_unique<ComandaVanzare>(device_);
    // The fields are passed on as the line gave them. Unlike discounts and payments, no number is
    // normalised here.
    sale->ProcessInputParameters_Orvel(fields);
    return sale;
}

CommandDecoder::Command CommandDecoder::command_VS2(std::vector<std::string>& fields) const {
    if (fields.size() != 9 && fields.size() != 10) {
        refuse("Numarul argumentelor comenzii este incorect");
    }
    // Reached from command_Vanzare after the signs have been arranged. It has no row of its own in
    // the FiscalNet table.
    auto storno = std::make_unique<ComandaStornoVanzare>(device_);
    storno->ProcessInputParameters_Orvel(fields);
    return storno;
}

CommandDecoder::Command CommandDecoder::command_DiscountAdaos(
    std::vector<std::string>& fields) const {
    // Only fields 1 and 2 are read; any further fields are ignored.
    if (fields.size() < 3) {
        refuse("Numarul argumentelor comenzii discount/adaos este incorect");
    }
    // 0 is a percent addition, 1 a percent discount, 2 a value addition and 3 a value discount.
    switch (readCode(fields[1], kBadDiscountKind)) {
        case 0:
            return adjustment(device_, fields[2], &ComandaAdaosProcent::percent);
        case 1:
            return adjustment(device_, fields[2], &ComandaDiscountProcent::percent);
        case 2:
            return adjustment(device_, fields[2], &ComandaAdaosValoare::amount);
        case 3:
            return adjustment(device_, fields[2], &ComandaDiscountValoare::amount);
        default:
            refuse(kBadDiscountKind);
    }
}

CommandDecoder::Command CommandDecoder::command_BonFiscalCUI(
    std::vector<std::string>& fields) const {
    if (fields.size() < 2) {
        // A line without the code field yields no command rather than a refusal.
        return nullptr;
    }
    return fiscalCodeCommand(device_, fields[1]);
}

// Every field is ignored, so any "L" line gives a subtotal.
CommandDecoder::Command CommandDecoder::command_Subtotal(std::vector<std::string>&) const {
    return std::make_unique<ComandaSubtotal>(device_);
}

CommandDecoder::Command CommandDecoder::command_TextNefiscal(
    std::vector<std::string>& fields) const {
    if (fields.size() < 4) {
        refuse(kWrongFieldCount);
    }
    // Fields 1 to 3 become the three text lines; later fields are ignored.
    return textCommand(device_, fields[1], fields[2], fields[3]);
}

CommandDecoder::Command CommandDecoder::command_PlataSauSubtotal(
    std::vector<std::string>& fields) const {
    if (fields.size() < 3) {
        refuse("Numarul argumentelor comenzii subtotal/plata este incorect");
    }
    // Payment number 4 without an amount is FiscalNet's subtotal line.
    if (fields[1] == "4" && fields[2].empty()) {
        return std::make_unique<ComandaSubtotal>(device_);
    }
    // Not wrapped like readCode, so a non-numeric payment number raises NumberReader's own refusal
    // text.
    int number = NumberReader::readInteger(fields[1]);
    remapModPlata_OrvelToKastra(number);
    // Checked after the remap, so this refuses input 7, not input 2.
    if (number == 2) {
        refuse(kAdvancePayment);
    }
    // A payment line without an amount pays nothing. (A character, not the
    // literal "0": GCC 12 takes the copy of a literal into an empty string for
    // one of overlapping bytes and warns of a copy of 2^63 bytes.)
    if (fields[2].empty()) {
        fields[2].assign(1, '0');
    }
    auto payment = std::make_unique<ComandaPlata>(device_);
    // Range checked after remapping. The command built above is released by its unique_ptr when
    // refuse throws.
    if (number < 0 || number > 9) {
        refuse(kBadPaymentType);
    }
    // The payment type is the digit character of the remapped number; for example, 3 gives '3'.
    payment->paymentType = static_cast<OptionPaymentType>('0' + number);
    payment->paymentTypeGiven = true;
    // fields[2] is rewritten in place to units of the amount's decimals before being stored.
    payment->amount.setValue(normalizeDoubleString(fields[2], payment->amount.decimals));
    return payment;
}

CommandDecoder::Command CommandDecoder::command_IntroducereRetragereSuma(
    std::vector<std::string>& fields) const {
    if (fields.size() < 3) {
        refuse("Numarul argumentelor comenzii numerar in sertar este incorect");
    }
    // 0 puts cash into the drawer and 1 takes it out; any other code is refused below.
    const std::int32_t kind = readCode(fields[1], kBadOperation);
    if (kind != 0 && kind != 1) {
        refuse(kBadOperation);
    }
    // The line gives the amount taken out as a positive number.
    std::string amount = kind == 1 ? negated(fields[2]) : fields[2];
    // The text is normalised with CFG::NR_ZECIMALE decimals, and cashCommand then reads the result
    // as a units integer.
    return cashCommand(device_, kind == 1, normalizeDoubleString(amount, CFG::NR_ZECIMALE));
}

CommandDecoder::Command CommandDecoder::command_RaportXZ(std::vector<std::string>& fields) const {
    // The selector is field 2 here, whereas the department report reads field 1.
    if (fields.size() < 3 || fields[2].empty()) {
        refuse(kReportFieldCount);
    }
    // Only the first character is looked at, so "Zero" counts as a Z report.
    switch (fields[2].front()) {
        case 'Z':
            return std::make_unique<ComandaRaportZ>(device_);
        case 'X':
            return std::make_unique<ComandaRaportX>(device_);
        default:
            refuse(kBadOperation);
    }
}

CommandDecoder::Command CommandDecoder::command_RaportXZDepartamente(
    std::vector<std::string>& fields) const {
    if (fields.size() < 2 || fields[1].empty()) {
        refuse(kReportFieldCount);
    }
    // Numeric codes, unlike the letter in command_RaportXZ: 0 gives an X report and 1 a Z report.
    switch (readCode(fields[1], kBadOperation)) {
        case 0:
            return std::make_unique<ComandaRaportX>(device_);
        case 1:
            return std::make_unique<ComandaRaportZ>(device_);
        case 2:
            return nullptr;  // the receipt side never zeroes departments
        case 3:
            // Code 3 is the only case that yields the department X report.
            return std::make_unique<ComandaRaportX_Departament>(device_);
        default:
            refuse(kBadOperation);
    }
}

CommandDecoder::Command CommandDecoder::command_ImprimareCodDeBare(
    std::vector<std::string>& fields) const {
    if (fields.size() < 3) {
        refuse("Numarul argumentelor comenzii imprimare cod bare este incorect");
    }
    // Not wrapped in readCode, so a non-numeric type raises NumberReader's own text.
    const std::int32_t type = NumberReader::readInteger(fields[1]);
    auto barcode = std::make_unique<ComandaImprimareCodDeBare>(device_);
    // The data is set before the type is examined, so types 1 and 2 can return at once.
    barcode->data = convertStringToWideString(fields[2]);
    if (setFixedLengthBarcode(*barcode, type)) {
        return barcode;
    }
    // A fourth field that is present but empty still counts as given. readLength then yields the
    // default, so the length is 5 or 6 either way.
    const bool lengthGiven = fields.size() >= 4;
    switch (type) {
        case 3:
            barcode->codeType = OptionCodeType_Code128;
            barcode->codeLength = lengthGiven ? parseNumberBetween1And12(fields[3]) : 5;
            break;
        case 4:
            // refuse never returns, so control does not fall through into case 5.
            refuse("QR Code not supported!");
        case 5:
            barcode->codeType = OptionCodeType_Interleave2of5;
            barcode->codeLength = lengthGiven ? parseEvenNumberBetween2And18(fields[3]) : 6;
            break;
        default:
            refuse(kUnsupportedBarcode);
    }
    return barcode;
}

CommandDecoder::Command CommandDecoder::command_ImprimareTextFiscal(
    std::vector<std::string>& fields) const {
    // "54," with no text: refused rather than printed as a blank line.
    if (fields.size() < 2) {
        return nullptr;
    }
    // The text field becomes the only printed line; any fields after it are ignored.
    return textCommand(device_, fields[1]);
}
