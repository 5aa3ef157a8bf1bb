// Programming: the printer's parameters, header and footer lines, date and
// time, payments, VAT rates and departments. None of them reads anything back.

#include "commands/FiscalDevice.h"
#include "commands/ReceiptFields.h"
#include "device/CFG.h"

namespace {

// Widths handed to paddedText for the header and footer lines, the payment name, the VAT text, the
// department name and the department's trailing text.
constexpr std::size_t kHeaderWidth = 64;
constexpr std::size_t kPaymentTextWidth = 10;
constexpr std::size_t kVatTextWidth = 6;
constexpr std::size_t kDepartmentTextWidth = 20;
constexpr std::size_t kDepartmentTrailerWidth = 14;
using receipt_fields::optionalOption;
using receipt_fields::SetOptionalCategory;

// Header and footer programming share command 0x49 and differ only in the leading kind character;
// a null text leaves the command ending after the line field.
CommandBuilder headerOrFooter(wchar_t kind, const wchar_t* name, unsigned long long line,
                              const wchar_t* text) {
    CommandBuilder command(0x49, OptionMessageType::Ack, name);
    command.literal(std::wstring(1, kind)).separator();
    optionalOption(command, line);
    if (text != nullptr) {
        command.paddedText(text, kHeaderWidth);
    }
    return command;
}

}  // namespace

bool FiscalDevice::IFD2(double number, OptionPrintLogo printLogo,
                        OptionAutoOpenDrawer autoOpenDrawer, OptionAutoCut autoCut,
                        OptionExternalDispManagement externalDisplay,
                        OptionEnableCurrency enableCurrency, OptionUSBHost usbHost) {
    // Sent as a command answered by an ACK: with no message type of its own the
    // engine would refuse it every time and the parameters could never change.
    CommandBuilder command(0x45, OptionMessageType::Ack, L"ProgParameters");
    // The number goes first, through zeroFilled with 0 and 4; the settings follow in parameter
    // order, with two fixed fields written as the literals "0;" and "1;".
    command.zeroFilled(number, 0, 4).separator();
    optionalOption(command, printLogo);
    optionalOption(command, autoOpenDrawer);
    optionalOption(command, autoCut);
    optionalOption(command, externalDisplay);
    command.literal(L"0;");
    optionalOption(command, enableCurrency);
    command.literal(L"1;");
    // A zero usbHost writes nothing, so the command then ends right after "1;".
    if (usbHost != 0) {
        command.option(usbHost);
    }
    return execute(command);
}

bool FiscalDevice::IFD29(OptionHeaderLine line, const wchar_t* text) {
    // 'H' selects the header; IFD58 sends the same command with 'F'.
    return execute(headerOrFooter(L'H', L"ProgHeader", line, text));
}

bool FiscalDevice::IFD58(OptionFooterLine line, const wchar_t* text) {
    return execute(headerOrFooter(L'F', L"ProgFooter", line, text));
}

bool FiscalDevice::IFD53(const wchar_t* dateTime) {
    CommandBuilder command(0x48, OptionMessageType::Ack, L"SetDateTime");
    // The date and time text follows the data marker exactly as the caller gave it.
    command.data().text(dateTime);
    return execute(command);
}

bool FiscalDevice::IFD56(OptionPaymentNum payment, const wchar_t* text, double* number) {
    CommandBuilder command(0x44, OptionMessageType::Ack, L"ProgPayment");
    command.data();
    optionalOption(command, payment);
    if (text != nullptr) {
        command.paddedText(text, kPaymentTextWidth);
    }
    // A null number leaves the command ending with the payment text; otherwise the number follows
    // after a separator.
    if (number != nullptr) {
        command.separator().zeroFilled(*number, 5, 10);
    }
    return execute(command);
}

bool FiscalDevice::IFD60(const wchar_t* text, double rate1, double rate2, double rate3,
                         double rate4) {
    CommandBuilder command(0x42, OptionMessageType::Ack, L"ProgVATrates");
    if (text != nullptr) {
        command.paddedText(text, kVatTextWidth).separator();
    }
    // Four rates, each followed by a separator, then two more rate fields fixed at 00.00, so six
    // rates always go out, e.g. "text;r1;r2;r3;r4;00.00;00.00".
    for (double rate : {rate1, rate2, rate3, rate4}) {
        command.zeroFilled(rate, 2, 5).separator();
    }
    command.literal(L"00.00;00.00");
    return execute(command);
}

bool FiscalDevice::IFD62(double department, const wchar_t* text, OptionVATClass vatClass,
                         double* price, OptionDepPrice* departmentPrice, double* category,
                         const wchar_t* trailer) {
    CommandBuilder command(0x47, OptionMessageType::Ack, L"ProgDepartment");
    command.zeroFilled(department, 0, 2).separator();
    if (text != nullptr) {
        command.paddedText(text, kDepartmentTextWidth).separator();
    }
    command.option(vatClass);
    // Each pointer argument is optional: a null one drops its field together with the separators
    // written beside it, so every later field moves forward in the string.
    if (price != nullptr) {
        command.separator().fixed(*price, CFG::NR_ZECIMALE).separator();
    }
    if (departmentPrice != nullptr) {
        command.option(*departmentPrice).separator();
    }
    SetOptionalCategory(command, category);
    if (trailer != nullptr) {
        command.paddedText(trailer, kDepartmentTrailerWidth);
    }
    return execute(command);
}
