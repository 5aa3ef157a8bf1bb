/*
 * Builds the commands both encodings share and raises their refusals. The cash and fiscal-code
 * builders stamp each command with CFG's operator number and password, read at call time. The text
 * builder only copies lines, and setFixedLengthBarcode lets a bar code handler return early for
 * types 1 and 2.
 */
#include "receipts/DecoderSupport.h"

#include "device/CFG.h"
#include "receipts/ComandaCodFiscalBon.h"
#include "receipts/ComandaImprimareCodDeBare.h"
#include "receipts/ComandaIntroducereNumerar.h"
#include "receipts/ComandaScoatereNumerar.h"
#include "receipts/ComandaTextLiber.h"
#include "receipts/TextHelpers.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace decoder_support {

std::wstring operatorPassword() {
    // The array may be full without a terminating zero.
    const wchar_t* begin = std::begin(CFG::OPER_PASS);
    const wchar_t* end = std::end(CFG::OPER_PASS);
    // Copies up to the first zero, or the whole array when it holds none.
    return std::wstring(begin, std::find(begin, end, L'\0'));
}

void refuse(const char* text) {
    throw std::invalid_argument(text);
}

std::unique_ptr<Comanda> cashCommand(FiscalDevice& device, bool withdrawal,
                                     const std::string& amountText) {
    // Held as the base type, so both kinds share the operator and amount steps below.
    std::unique_ptr<CashOperationCommand> command;
    if (withdrawal) {
        command = std::make_unique<ComandaScoatereNumerar>(device);
    } else {
        command = std::make_unique<ComandaIntroducereNumerar>(device);
    }
    command->operatorNumber = CFG::OPER_NUM;
    command->operatorPassword = operatorPassword();
    // Set last. If the amount is refused, the command is released as the failure propagates and
    // nothing is returned.
    command->amount.setValue(amountText);
    return command;
}

std::unique_ptr<Comanda> textCommand(FiscalDevice& device, std::string line1, std::string line2,
                                     std::string line3) {
    auto command = std::make_unique<ComandaTextLiber>(device);
    // The lines are taken by value and moved, so temporaries passed by the handlers are not copied
    // again.
    command->line1 = std::move(line1);
    command->line2 = std::move(line2);
    command->line3 = std::move(line3);
    return command;
}

std::unique_ptr<Comanda> fiscalCodeCommand(FiscalDevice& device, const std::string& code) {
    auto command = std::make_unique<ComandaCodFiscalBon>(device);
    command->operatorNumber = CFG::OPER_NUM;
    command->operatorPassword = operatorPassword();
    // The code is stored as given; it is not checked here.
    command->fiscalCode = convertStringToWideString(code);
    return command;
}

bool setFixedLengthBarcode(ComandaImprimareCodDeBare& barcode, int type) {
    switch (type) {
        case 1:
            barcode.codeType = OptionCodeType_EAN8;
            barcode.codeLength = 7;
            return true;
        case 2:
            barcode.codeType = OptionCodeType_EAN13;
            barcode.codeLength = 12;
            return true;
        default:
            // Any other type is left for the calling handler to set by its own encoding's rules.
            return false;
    }
}

}  // namespace decoder_support
