#pragma once

#include "commands/CommandTypes.h"

// Option codes of the receipt commands (sales, stornos, discounts, opening,
// payment and closing). Each value is the code's character; 0 means that the
// option is not given and writes nothing. Values not named here are passed to
// the printer as the caller gives them.

enum OptionVATClass : unsigned int {
    OptionVATClass_None = 0,
    OptionVATClass_A = 0x41,
    OptionVATClass_B = 0x42,
    OptionVATClass_C = 0x43,
    OptionVATClass_D = 0x44,
    OptionVATClass_E = 0x45,
    OptionVATClass_F = 0x46,
};

enum OptionDisplay : unsigned int {
    OptionDisplay_None = 0,
    OptionDisplay_0 = 0x30,
    OptionDisplay_1 = 0x31,
};

enum OptionPrinting : unsigned int {
    OptionPrinting_None = 0,
    OptionPrinting_0 = 0x30,
    OptionPrinting_1 = 0x31,
};

// Kinds of PrintDiscountOrAddition and signs of SellPLUFromFD_DB: the printer's
// own codes, which callers pass through.
enum OptionType : unsigned int {
    OptionType_None = 0,
};

enum OptionSign : unsigned int {
    OptionSign_None = 0,
};

// Payment types '0' to '9'; '2' is the advance payment, which the receipt
// side never sends.
enum OptionPaymentType : unsigned int {
    OptionPaymentType_None = 0,
    OptionPaymentType_0 = 0x30,
    OptionPaymentType_1 = 0x31,
    OptionPaymentType_2 = 0x32,
    OptionPaymentType_3 = 0x33,
    OptionPaymentType_4 = 0x34,
    OptionPaymentType_5 = 0x35,
    OptionPaymentType_6 = 0x36,
    OptionPaymentType_7 = 0x37,
    OptionPaymentType_8 = 0x38,
    OptionPaymentType_9 = 0x39,
};

enum OptionFiscalReceiptPrintType : unsigned int {
    OptionFiscalReceiptPrintType_None = 0,
    OptionFiscalReceiptPrintType_0 = 0x30,
};

enum OptionNonFiscalPrintType : unsigned int {
    OptionNonFiscalPrintType_None = 0,
    OptionNonFiscalPrintType_0 = 0x30,
};

enum OptionCustomerReceiptPrintType : unsigned int {
    OptionCustomerReceiptPrintType_None = 0,
    OptionCustomerReceiptPrintType_1 = 0x31,
};

// Bar code kinds with the code lengths the receipt side sends with them.
enum OptionCodeType : unsigned int {
    OptionCodeType_EAN13 = 0x32,           // 12 digits
    OptionCodeType_EAN8 = 0x33,            // 7 digits
    OptionCodeType_Interleave2of5 = 0x35,  // an even count of 2 to 18 digits
    OptionCodeType_Code128 = 0x49,         // 1 to 12 characters
};
