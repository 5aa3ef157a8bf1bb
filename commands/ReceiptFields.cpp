/*
 * Writes the argument pieces that the receipt commands share into a CommandBuilder, checking the
 * operator number before it is written. It also reads the first numeric field of the last answer
 * through the FiscalDevice and passes a parse failure on as the device's error.
 */
#include "commands/ReceiptFields.h"

#include <cmath>
#include <string>

#include "commands/AnswerReader.h"
#include "commands/FiscalDevice.h"
#include "device/CFG.h"

namespace receipt_fields {

namespace {

constexpr double kLowestOperator = 1;
constexpr double kHighestOperator = 99;
constexpr std::size_t kPasswordWidth = 4;

}  // namespace

void optionalOption(CommandBuilder& command, unsigned long long option) {
    if (option != 0) {
        command.option(option).separator();
    }
}

void SetOptionalCategory(CommandBuilder& command, const double* category) {
    constexpr int kCategoryWidth = 7;
    if (category != nullptr) {
        command.literal(L"+").zeroFilled(*category, CFG::CATEGORY_PRECISION, kCategoryWidth);
    }
}

void operatorAndPassword(CommandBuilder& command, double operatorNumber, const wchar_t* password) {
    // The range is written as a negated test so that NaN, which fails both comparisons, is refused
    // as well; 2.5 passes the range but differs from its truncation 2, so it is refused too.
    if (!(operatorNumber >= kLowestOperator && operatorNumber <= kHighestOperator) ||
        operatorNumber != std::trunc(operatorNumber)) {
        command.refuse(L"operator " + CommandBuilder::numberText(operatorNumber));
    }
    command.general(operatorNumber).separator();
    if (password != nullptr) {
        command.paddedText(password, kPasswordWidth).separator();
    }
}

bool readFirstNumber(FiscalDevice& device, double& value) {
    if (!device.requireParts(1)) {
        return false;
    }
    AnswerReader answer(device.parts());
    const double number = answer.number(0);
    if (!answer.ok()) {
        device.ReportError(answer.error());
        return false;
    }
    // On any failure `value` keeps whatever the caller had in it.
    value = number;
    return true;
}

}  // namespace receipt_fields
