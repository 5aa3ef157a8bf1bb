// The handlers of the Orvel encoding: field 0 is the command code, numbers
// are integers in units of their decimals (250 is 2.50 with 2 decimals).

#include "receipts/CommandDecoder.h"

#include "receipts/ComandaAdaosProcent.h"
#include "receipts/ComandaAdaosValoare.h"
#include "receipts/ComandaCancelReceipt.h"
#include "receipts/ComandaDeschidereSertar.h"
#include "receipts/ComandaDiscountProcent.h"
#include "receipts/ComandaDiscountValoare.h"
#include "receipts/ComandaImprimareCodDeBare.h"
#include "receipts/ComandaPlata.h"
#include "receipts/ComandaRaportX.h"
#include "receipts/ComandaRaportZ.h"
#include "receipts/ComandaStornoVanzare.h"
#include "receipts/ComandaSubtotal.h"
#include "receipts/ComandaVanzare.h"
#include "receipts/DecoderSupport.h"
#include "receipts/NumberReader.h"
#include "receipts/TextHelpers.h"

using namespace decoder_support;

namespace {

// A line with only its code.
template <class Command>
std::unique_ptr<Comanda> codeOnly(FiscalDevice& device, const std::vector<std::string>& fields) {
    // Any field after the code makes the handler yield null instead of a command.
    if (fields.size() != 1) {
        return nullptr;
    }
    return std::make_unique<Command>(device);
}

// A discount or addition line: code and one number.
template <class Command, class Number>
std::unique_ptr<Comanda> adjustment(FiscalDevice& device, std::vector<std::string>& fields,
                                    Number Command::*number) {
    // Exactly the code and one number. The number is stored as the integer text it is, with no
    // decimal rewriting as in FiscalNet.
    if (fields.size() != 2) {
        return nullptr;
    }
    auto command = std::make_unique<Command>(device);
    ((*command).*number).setValue(fields[1]);
    return command;
}

}  // namespace

// Keys are the bare codes; the detector's Orvel prefixes add a caret after each.
void CommandDecoder::createFunctionMap1() {
    static constexpr HandlerRow kOrvelCommands[] = {
        {"S", &CommandDecoder::command_S},   {"DP", &CommandDecoder::command_DP},
        {"DV", &CommandDecoder::command_DV}, {"MP", &CommandDecoder::command_MP},
        {"MV", &CommandDecoder::command_MV}, {"ST", &CommandDecoder::command_ST},
        {"TL", &CommandDecoder::command_TL}, {"VS", &CommandDecoder::command_VS},
        {"P", &CommandDecoder::command_P},   {"I", &CommandDecoder::command_I},
        {"O", &CommandDecoder::command_O},   {"CF", &CommandDecoder::command_CF},
        {"X", &CommandDecoder::command_X},   {"Z", &CommandDecoder::command_Z},
        {"VB", &CommandDecoder::command_VB}, {"DS", &CommandDecoder::command_DS},
        {"CB", &CommandDecoder::command_CB}, {"MD", &CommandDecoder::command_MD},
    };
    functionMap1_ = mapOf(kOrvelCommands);
}

CommandDecoder::Command CommandDecoder::command_S(std::vector<std::string>& fields) const {
    // Exactly seven fields; any other count yields null rather than a refusal.
    if (fields.size() != 7) {
        return nullptr;
    }
    // Orvel numbers are whole integers in units, so "-50" counts as negative here, unlike
    // FiscalNet's "-0.50".
    const std::int32_t price = NumberReader::readInteger(fields[2]);
    const std::int32_t quantity = NumberReader::readInteger(fields[3]);
    if (price < 0 && quantity < 0) {
        refuse(kBothNegative);
    }
    // A negative price or quantity makes the line a storno of the positive
    // pair; the storno itself holds the price negative.
    if (price < 0) {
        // The minus is removed here and put back by command_VS, so the storno still receives a
        // negative price after passing command_VS's positive check.
        fields[2] = removeMinus(fields[2]);
        return command_VS(fields);
    }
    if (quantity < 0) {
        fields[3] = removeMinus(fields[3]);
        return command_VS(fields);
    }
    auto sale = std::make_unique<ComandaVanzare>(device_);
    // A positive sale keeps all seven fields as given.
    sale->ProcessInputParameters_FiscalNet(fields);
    return sale;
}

CommandDecoder::Command CommandDecoder::command_VS(std::vector<std::string>& fields) const {
    if (fields.size() != 7) {
        return nullptr;
    }
    // Checked before negating, so a line sent straight to VS with a negative price is refused
    // rather than turned positive.
    if (NumberReader::readInteger(fields[2]) < 0) {
        refuse("Pretul este incorect, trebuie sa fie pozitiv!");
    }
    // The storno stores its price negative; for example, "250" becomes "-250".
    fields[2] = negated(fields[2]);
    auto storno = std::make_unique<ComandaStornoVanzare>(device_);
    storno->ProcessInputParameters_FiscalNet(fields);
    return storno;
}

// The four adjustment handlers differ only in the command and the member receiving the number.
CommandDecoder::Command CommandDecoder::command_DP(std::vector<std::string>& fields) const {
    return adjustment(device_, fields, &ComandaDiscountProcent::percent);
}

CommandDecoder::Command CommandDecoder::command_DV(std::vector<std::string>& fields) const {
    return adjustment(device_, fields, &ComandaDiscountValoare::amount);
}

CommandDecoder::Command CommandDecoder::command_MP(std::vector<std::string>& fields) const {
    return adjustment(device_, fields, &ComandaAdaosProcent::percent);
}

CommandDecoder::Command CommandDecoder::command_MV(std::vector<std::string>& fields) const {
    return adjustment(device_, fields, &ComandaAdaosValoare::amount);
}

CommandDecoder::Command CommandDecoder::command_ST(std::vector<std::string>& fields) const {
    return codeOnly<ComandaSubtotal>(device_, fields);
}

CommandDecoder::Command CommandDecoder::command_TL(std::vector<std::string>& fields) const {
    // A bare code gives a text command with an empty first line.
    if (fields.size() == 1) {
        return textCommand(device_, {});
    }
    if (fields.size() == 2) {
        return textCommand(device_, fields[1]);
    }
    // Three or more fields yield null.
    return nullptr;
}

CommandDecoder::Command CommandDecoder::command_MD(std::vector<std::string>& fields) const {
    // Unlike most Orvel handlers, a wrong count here is refused. Up to two text lines may follow
    // the code, and missing ones are empty.
    if (fields.empty() || fields.size() > 3) {
        refuse(kWrongFieldCount);
    }
    return textCommand(device_, fields.size() > 1 ? fields[1] : std::string(),
                       fields.size() > 2 ? fields[2] : std::string());
}

CommandDecoder::Command CommandDecoder::command_P(std::vector<std::string>& fields) const {
    if (fields.size() != 3) {
        return nullptr;
    }
    // Orvel numbers payments from 1 to 10, while the type character is one less: 1 gives '0' and
    // 10 gives '9'.
    const std::int32_t number = NumberReader::readInteger(fields[1]);
    if (number < 1 || number > 10) {
        refuse(kBadPaymentType);
    }
    auto payment = std::make_unique<ComandaPlata>(device_);
    payment->paymentType = static_cast<OptionPaymentType>('0' + number - 1);
    payment->paymentTypeGiven = true;
    payment->amount.setValue(fields[2]);
    // Checked after the amount, so that a bad amount is reported first.
    if (payment->paymentType == OptionPaymentType_2) {
        refuse(kAdvancePayment);
    }
    return payment;
}

CommandDecoder::Command CommandDecoder::command_I(std::vector<std::string>& fields) const {
    if (fields.size() != 2) {
        return nullptr;
    }
    // The amount text is passed on as given, as an integer in units of the decimals.
    return cashCommand(device_, false, fields[1]);
}

CommandDecoder::Command CommandDecoder::command_O(std::vector<std::string>& fields) const {
    if (fields.size() != 2) {
        return nullptr;
    }
    // The line gives the amount taken out as a positive number.
    return cashCommand(device_, true, negated(fields[1]));
}

CommandDecoder::Command CommandDecoder::command_CF(std::vector<std::string>& fields) const {
    if (fields.size() != 2) {
        return nullptr;
    }
    // Field 1 is the customer's fiscal code, stored as wide text.
    return fiscalCodeCommand(device_, fields[1]);
}

CommandDecoder::Command CommandDecoder::command_X(std::vector<std::string>& fields) const {
    return codeOnly<ComandaRaportX>(device_, fields);
}

CommandDecoder::Command CommandDecoder::command_Z(std::vector<std::string>& fields) const {
    return codeOnly<ComandaRaportZ>(device_, fields);
}

CommandDecoder::Command CommandDecoder::command_VB(std::vector<std::string>& fields) const {
    return codeOnly<ComandaCancelReceipt>(device_, fields);
}

CommandDecoder::Command CommandDecoder::command_DS(std::vector<std::string>& fields) const {
    // Opens the cash drawer. Like the other code-only lines, any extra field yields null.
    return codeOnly<ComandaDeschidereSertar>(device_, fields);
}

CommandDecoder::Command CommandDecoder::command_CB(std::vector<std::string>& fields) const {
    // The data comes in field 1 and the type in field 2, the reverse of FiscalNet's "84" line.
    if (fields.size() != 3) {
        return nullptr;
    }
    auto barcode = std::make_unique<ComandaImprimareCodDeBare>(device_);
    barcode->data = convertStringToWideString(fields[1]);
    const std::int32_t type = NumberReader::readInteger(fields[2]);
    if (setFixedLengthBarcode(*barcode, type)) {
        return barcode;
    }
    switch (type) {
        case 3:
            barcode->codeType = OptionCodeType_Code128;
            // Orvel gives no length field, so Code128 always gets length 3.
            barcode->codeLength = 3;
            break;
        case 4:
            // refuse never returns, so control does not fall through into the default.
            refuse("QR Code not defined!");
        default:
            refuse(kUnsupportedBarcode);
    }
    return barcode;
}
