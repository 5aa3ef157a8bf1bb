// Everything on a receipt but its item lines: opening, subtotal, payments,
// closing and cancelling, free text and bar codes, and the counter's small
// actions (drawer, paper, duplicate, cash in and out).

#include <iterator>
#include <type_traits>

#include "commands/FiscalDevice.h"
#include "commands/ReceiptFields.h"
#include "commands/ReceiptOptions.h"
#include "device/CFG.h"

namespace {

using receipt_fields::CommandId;
using receipt_fields::operatorAndPassword;
using receipt_fields::optionalOption;
using receipt_fields::start;

// Short names for the two answer kinds; only the subtotal commands below use kData, and they read
// a number back after execute.
constexpr auto kAck = OptionMessageType::Ack;
constexpr auto kData = OptionMessageType::Data;

// Command bytes and names per receipt action; some bytes are shared, e.g. 0x30 opens both fiscal
// and special-document receipts, 0x33 serves all three subtotals and 0x35 both payment forms.
constexpr CommandId kOpenReceipt{0x30, kAck, L"OpenReceipt"};
constexpr CommandId kOpenNonFiscalReceipt{0x2E, kAck, L"OpenNonFiscalReceipt"};
constexpr CommandId kOpenSpecialDocumentReceipt{0x30, kAck, L"OpenSpecialDocumentReceipt"};
constexpr CommandId kSubtotalWithSpecifiedVAT{0x33, kData, L"SubtotalWithSpecifiedVAT"};
constexpr CommandId kSubtotal{0x33, kData, L"Subtotal"};
constexpr CommandId kSubtotalString{0x33, kData, L"Subtotal_String"};
constexpr CommandId kPayExactSum{0x35, kAck, L"PayExactSum"};
constexpr CommandId kPayment{0x35, kAck, L"Payment"};
constexpr CommandId kCloseReceipt{0x38, kAck, L"CloseReceipt"};
constexpr CommandId kCashPayCloseReceipt{0x36, kAck, L"CashPayCloseReceipt"};
constexpr CommandId kCloseNonFiscalReceipt{0x2F, kAck, L"CloseNonFiscalReceipt"};
constexpr CommandId kCancelReceipt{0x39, kAck, L"CancelReceipt"};
constexpr CommandId kPrintText{0x37, kAck, L"PrintText"};
constexpr CommandId kPrintBarcode{0x51, kAck, L"PrintBarcode"};
constexpr CommandId kCashDrawerOpen{0x2A, kAck, L"CashDrawerOpen"};
constexpr CommandId kPaperFeed{0x2B, kAck, L"PaperFeed"};
constexpr CommandId kPrintLastReceiptDuplicate{0x3A, kAck, L"PrintLastReceiptDuplicate"};
constexpr CommandId kReceivedOnAccountPaidOut{0x3B, kAck, L"ReceivedOnAccount_PaidOut"};

// Indexed like the texts array of IFD18: 15 for the fiscal code, then one width per customer text,
// so text2 is padded with width 20.
constexpr std::size_t kCustomerTextWidths[] = {15, 30, 20, 20, 20, 20, 30};
constexpr std::size_t kPrintTextWidth = 64;
constexpr std::size_t kBarcodeWidth = 100;
constexpr std::size_t kCashTextWidth = 64;

// "printing;display" (both always) with ':' value and ',' percent when given.
template <class Value>
CommandBuilder subtotal(const CommandId& id, OptionPrinting printing, OptionDisplay display,
                        Value value, Value percent) {
    // The Value type picks the field writer at compile time: a const wchar_t* is written as text,
    // a const double* as a fixed number with CFG::NR_ZECIMALE decimals. A null field writes
    // neither its prefix nor its value, e.g. a given value with a null percent ends the command
    // with ':' and the value.
    CommandBuilder command = start(id);
    command.data().option(printing).separator().option(display);
    const auto prefixed = [&command](const wchar_t* prefix, Value field) {
        if (field == nullptr) {
            return;
        }
        command.literal(prefix);
        if constexpr (std::is_same_v<Value, const wchar_t*>) {
            command.text(field);
        } else {
            command.fixed(*field, CFG::NR_ZECIMALE);
        }
    };
    prefixed(L":", value);
    prefixed(L",", percent);
    return command;
}

// "[type;]0;amount;1": the amount field is the caller's to fill.
template <class WriteAmount>
bool payment(FiscalDevice& device, const CommandId& id, OptionPaymentType type,
             WriteAmount writeAmount) {
    // writeAmount runs between the fixed "0;" and ";1", so each payment member supplies only the
    // form of the amount.
    CommandBuilder command = start(id);
    command.data();
    optionalOption(command, type);
    command.literal(L"0;");
    writeAmount(command);
    command.literal(L";1");
    return device.execute(command);
}

}  // namespace

bool FiscalDevice::IFD52(double operatorNumber, const wchar_t* password,
                         OptionFiscalReceiptPrintType printType) {
    CommandBuilder command = start(kOpenReceipt);
    // Operator and password come first in every opening and cash command here, written by
    // operatorAndPassword.
    operatorAndPassword(command, operatorNumber, password);
    optionalOption(command, printType);
    return execute(command);
}

bool FiscalDevice::IFD66(double operatorNumber, const wchar_t* password,
                         OptionNonFiscalPrintType printType) {
    CommandBuilder command = start(kOpenNonFiscalReceipt);
    operatorAndPassword(command, operatorNumber, password);
    // A fixed "0;" field sits between the password and the print type; a zero print type writes
    // nothing after it.
    command.literal(L"0;");
    if (printType != 0) {
        command.option(printType);
    }
    return execute(command);
}

bool FiscalDevice::IFD18(double operatorNumber, const wchar_t* password,
                         OptionCustomerReceiptPrintType printType, const wchar_t* fiscalCode,
                         const wchar_t* text1, const wchar_t* text2, const wchar_t* text3,
                         const wchar_t* text4, const wchar_t* text5, const wchar_t* text6) {
    CommandBuilder command = start(kOpenSpecialDocumentReceipt);
    operatorAndPassword(command, operatorNumber, password);
    command.literal(L"0;0;");
    optionalOption(command, printType);
    // Null texts are skipped with their separator, and the last text never gets one; if text6 is
    // null but text5 is given, the command ends with text5 followed by ';'.
    const wchar_t* texts[] = {fiscalCode, text1, text2, text3, text4, text5, text6};
    constexpr std::size_t kLast = std::size(texts) - 1;
    for (std::size_t i = 0; i <= kLast; ++i) {
        if (texts[i] == nullptr) {
            continue;
        }
        command.paddedText(texts[i], kCustomerTextWidths[i]);
        if (i != kLast) {
            command.separator();
        }
    }
    return execute(command);
}

bool FiscalDevice::IFD31(OptionPrinting printing, OptionDisplay display, double* value,
                         OptionVATClass* vat, double& amount) {
    CommandBuilder command = start(kSubtotalWithSpecifiedVAT);
    command.data();
    optionalOption(command, printing);
    // Unlike the subtotal template, display is written only when nonzero and the VAT class follows
    // a separator instead of a ',' percent field.
    if (display != 0) {
        command.option(display);
    }
    if (value != nullptr) {
        command.literal(L":").fixed(*value, CFG::NR_ZECIMALE);
    }
    // A null VAT pointer ends the command after the value or the display field.
    if (vat != nullptr) {
        command.separator().option(*vat);
    }
    // The amount is read only when execute succeeded; && stops before readFirstNumber otherwise,
    // leaving amount as it was.
    return execute(command) && receipt_fields::readFirstNumber(*this, amount);
}

bool FiscalDevice::IFD67(OptionPrinting printing, OptionDisplay display, double* value,
                         double* percent, double& amount) {
    // The explicit template argument picks the number writer; Subtotal_String below sends the same
    // layout with texts.
    return execute(subtotal<const double*>(kSubtotal, printing, display, value, percent)) &&
           receipt_fields::readFirstNumber(*this, amount);
}

bool FiscalDevice::Subtotal_String(OptionPrinting printing, OptionDisplay display,
                                   const wchar_t* value, const wchar_t* percent, double& amount) {
    return execute(subtotal<const wchar_t*>(kSubtotalString, printing, display, value, percent)) &&
           receipt_fields::readFirstNumber(*this, amount);
}

bool FiscalDevice::IFD13(OptionPaymentType type) {
    // Instead of an amount, the field holds a single '"' character.
    return payment(*this, kPayExactSum, type,
                   [](CommandBuilder& command) { command.literal(L"\""); });
}

bool FiscalDevice::IFD47(OptionPaymentType type, double amount) {
    return payment(*this, kPayment, type,
                   [amount](CommandBuilder& command) { command.fixed(amount, CFG::NR_ZECIMALE); });
}

bool FiscalDevice::IFD48(OptionPaymentType type, const wchar_t* amount) {
    // The amount text is written unchanged, so its decimal form is the caller's to get right.
    return payment(*this, kPayment, type,
                   [amount](CommandBuilder& command) { command.text(amount); });
}

// These commands carry nothing but their command byte and name.
bool FiscalDevice::IFD33() {
    return execute(start(kCloseReceipt));
}

bool FiscalDevice::IFD75() {
    return execute(start(kCashPayCloseReceipt));
}

bool FiscalDevice::IFD30() {
    return execute(start(kCloseNonFiscalReceipt));
}

bool FiscalDevice::IFD14() {
    return execute(start(kCancelReceipt));
}

bool FiscalDevice::IFD8() {
    return execute(start(kCashDrawerOpen));
}

bool FiscalDevice::IFD32() {
    return execute(start(kPaperFeed));
}

bool FiscalDevice::IFD59() {
    return execute(start(kPrintLastReceiptDuplicate));
}

bool FiscalDevice::IFD50(const wchar_t* text) {
    CommandBuilder command = start(kPrintText);
    command.data();
    // A null text sends only the data marker.
    if (text != nullptr) {
        command.paddedText(text, kPrintTextWidth);
    }
    return execute(command);
}

bool FiscalDevice::IFD35(OptionCodeType type, double length, const wchar_t* code) {
    CommandBuilder command = start(kPrintBarcode);
    // Fixed "P;" first, then the code type, the length through general(), and the code padded to
    // width 100.
    command.literal(L"P;").option(type).separator().general(length).separator();
    if (code != nullptr) {
        command.paddedText(code, kBarcodeWidth);
    }
    return execute(command);
}

bool FiscalDevice::IFD16(double operatorNumber, const wchar_t* password, double amount,
                         const wchar_t* text) {
    CommandBuilder command = start(kReceivedOnAccountPaidOut);
    operatorAndPassword(command, operatorNumber, password);
    // The amount is always sent, with CFG::NR_ZECIMALE decimals, after a fixed "0;" field.
    command.literal(L"0;").fixed(amount, CFG::NR_ZECIMALE);
    // The text, prefixed by '@', is added only when given; without it the command ends with the
    // amount.
    if (text != nullptr) {
        command.literal(L"@").paddedText(text, kCashTextWidth);
    }
    return execute(command);
}
