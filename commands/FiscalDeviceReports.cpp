// Printed reports and the read-back of reports, the electronic journal and the
// ANAF files. The printed forms are answered by an ACK; the read-backs hand
// the caller the whole answer as one buffer (an ack-plus series as text, an
// ANAF file as the checked binary blob).

#include <string>
#include <string_view>

#include "commands/FiscalDevice.h"
#include "commands/ReportArguments.h"
#include "commands/ReportOptions.h"

namespace {

// Builds each report request as a CommandBuilder from a command byte, an answer type and a name,
// then sends it with execute for the printed forms or with ReadAckPlusResponse for the read-backs,
// which fill the caller's data and length. The helpers in the unnamed namespace append the shared
// argument shapes (counter ranges, date ranges, the custom journal head) onto a builder in place
// and return it, so they chain after literal(). Several public methods share one command byte and
// differ only in the literal head or suffix they add, such as the journal heads or the ";P" and
// ";8" suffixes after a range.
constexpr unsigned char kDailyReport = 0x7C;  // also the journal and ANAF reads
constexpr unsigned char kDetailedDailyReport = 0x7F;
constexpr unsigned char kDepartmentReport = 0x76;
constexpr unsigned char kDiagnostics = 0x22;
constexpr unsigned char kSpecialEventsReport = 0x77;
constexpr unsigned char kFMContent = 0x75;
// Fiscal-memory reports: detailed or brief, by Z number or by date.
constexpr unsigned char kDetailedByZ = 0x78;
constexpr unsigned char kBriefByZ = 0x79;
constexpr unsigned char kDetailedByDate = 0x7A;
constexpr unsigned char kBriefByDate = 0x7B;

// Z-number fields and receipt-number fields take different widths; every range below passes one of
// these two to counter().
constexpr int kZ = ReportArguments::kZWidth;
constexpr int kReceipt = ReportArguments::kReceiptWidth;

// printed() and series() differ only in the answer type: Ack for a report the printer prints,
// AckPlus for one whose text comes back to the caller.
CommandBuilder printed(unsigned char commandByte, std::wstring_view name) {
    return CommandBuilder(commandByte, OptionMessageType::Ack, name);
}

CommandBuilder series(unsigned char commandByte, std::wstring_view name) {
    return CommandBuilder(commandByte, OptionMessageType::AckPlus, name);
}

// "first;last" of Z or receipt numbers.
CommandBuilder& counterRange(CommandBuilder& command, double first, double last, int width) {
    // Both ends use the same width and sit on either side of one separator; the builder is
    // returned so a suffix can follow, as zRange does with literal(content).
    ReportArguments::counter(command, first, width);
    command.separator();
    ReportArguments::counter(command, last, width);
    return command;
}

CommandBuilder& dateRange(CommandBuilder& command, const wchar_t* from, const wchar_t* to) {
    ReportArguments::date(command, from);
    command.separator();
    ReportArguments::date(command, to);
    return command;
}

// The content suffix follows the range directly, so it brings its own leading separator; the
// callers pass "", ";P" or ";8".
CommandBuilder zRange(unsigned char commandByte, OptionMessageType type, std::wstring_view name,
                      double first, double last, std::wstring_view content) {
    CommandBuilder command(commandByte, type, name);
    counterRange(command, first, last, kZ).literal(content);
    return command;
}

// Same shape as zRange with two dates in place of the Z range; from and to go to
// ReportArguments::date as they are.
CommandBuilder dateRangeCommand(unsigned char commandByte, OptionMessageType type,
                                std::wstring_view name, const wchar_t* from, const wchar_t* to,
                                std::wstring_view content) {
    CommandBuilder command(commandByte, type, name);
    dateRange(command, from, to).literal(content);
    return command;
}

// The custom journal reads: read back with "j0", printed by the printer with
// "j1". Their common head is "storage;X;sel1;sel2;".
CommandBuilder customJournal(std::wstring_view name, OptionStorageReport storage,
                             unsigned char selection1, unsigned char selection2) {
    // The storage option picks both the answer type and the path taken later in
    // finishCustomJournal: Print expects an ACK, anything else is read back as an AckPlus series.
    const bool print = storage == OptionStorageReport_Print;
    CommandBuilder command(kDailyReport,
                           print ? OptionMessageType::Ack : OptionMessageType::AckPlus, name);
    // Any other value would make the printer run some other function of this
    // command byte (the daily report among them).
    if (!print && storage != OptionStorageReport_ReadBack) {
        // The rejected option's text is passed to refuse(); building carries on, and
        // finishCustomJournal sends a command that is no longer valid down the read-back path.
        command.refuse(CommandBuilder::optionText(storage));
    }
    command.option(storage).literal(L";X;");
    for (const unsigned char selection : {selection1, selection2}) {
        // A zero character would end the command string early.
        if (selection == 0) {
            command.refuse(L"0x00");
        }
        // Each selection goes out as one character and a separator, so selections 'A' and 'B' add
        // "A;B;" after ";X;".
        const wchar_t characters[] = {static_cast<wchar_t>(selection), L'\0'};
        command.text(characters).separator();
    }
    return command;
}

// A printout is answered by an ACK and leaves the caller's buffer alone; a
// read-back (or a refused request) describes the buffer, null on failure.
bool finishCustomJournal(FiscalDevice& device, const CommandBuilder& command,
                         const unsigned char*& data, unsigned int& length) {
    // A refused printout fails valid() and so falls through to ReadAckPlusResponse, which treats
    // the caller's buffer as for any failed read-back.
    if (command.valid() && command.type() == OptionMessageType::Ack) {
        return device.execute(command);
    }
    return device.ReadAckPlusResponse(command, data, length);
}

}  // namespace

// Printed reports.

bool FiscalDevice::IFD65(OptionZeroing zeroing) {
    CommandBuilder command = printed(kDailyReport, L"PrintDailyReport");
    // A zeroing of 0 sends the command with no argument at all; any other value is written
    // followed by a separator.
    if (zeroing != 0) {
        command.option(zeroing).separator();
    }
    return execute(command);
}

bool FiscalDevice::IFD79(OptionZeroing zeroing) {
    CommandBuilder command = printed(kDetailedDailyReport, L"PrintDetailedDailyReport");
    // Unlike IFD65, the zeroing option and its separator are written for every value, 0 included.
    command.option(zeroing).separator();
    return execute(command);
}

bool FiscalDevice::IFD36(OptionZeroing zeroing) {
    CommandBuilder command = printed(kDepartmentReport, L"PrintDepartmentReport");
    // The department report writes the option with no trailing separator.
    command.option(zeroing);
    return execute(command);
}

bool FiscalDevice::IFD57() {
    return execute(printed(kDiagnostics, L"PrintDiagnostics"));
}

bool FiscalDevice::IFD5() {
    return execute(printed(kSpecialEventsReport, L"PrintSpecialEventsFMReport"));
}

// IFD86 and IFD90 share a command byte and differ only in the suffix, "" here and ";P" there;
// IFD88 and IFD92 and the four date forms pair up the same way.
bool FiscalDevice::IFD86(double first, double last) {
    return execute(zRange(kDetailedByZ, OptionMessageType::Ack, L"PrintDetailedFMReportByZNum",
                          first, last, L""));
}

bool FiscalDevice::IFD88(double first, double last) {
    return execute(
        zRange(kBriefByZ, OptionMessageType::Ack, L"PrintBriefFMReportByZNum", first, last, L""));
}

bool FiscalDevice::IFD90(double first, double last) {
    return execute(zRange(kDetailedByZ, OptionMessageType::Ack,
                          L"PrintDetailedFMPaymentsReportByZNum", first, last, L";P"));
}

bool FiscalDevice::IFD92(double first, double last) {
    return execute(zRange(kBriefByZ, OptionMessageType::Ack, L"PrintBriefFMPaymentsReportByZNum",
                          first, last, L";P"));
}

bool FiscalDevice::IFD87(const wchar_t* from, const wchar_t* to) {
    return execute(dateRangeCommand(kDetailedByDate, OptionMessageType::Ack,
                                    L"PrintDetailedFMReportByDate", from, to, L""));
}

bool FiscalDevice::IFD89(const wchar_t* from, const wchar_t* to) {
    return execute(dateRangeCommand(kBriefByDate, OptionMessageType::Ack,
                                    L"PrintBriefFMReportByDate", from, to, L""));
}

bool FiscalDevice::IFD91(const wchar_t* from, const wchar_t* to) {
    return execute(dateRangeCommand(kDetailedByDate, OptionMessageType::Ack,
                                    L"PrintDetailedFMPaymentsReportByDate", from, to, L";P"));
}

bool FiscalDevice::IFD93(const wchar_t* from, const wchar_t* to) {
    return execute(dateRangeCommand(kBriefByDate, OptionMessageType::Ack,
                                    L"PrintBriefFMPaymentReportByDate", from, to, L";P"));
}

// Read-back of the journal and the fiscal-memory reports (text series).

bool FiscalDevice::IFD46(const unsigned char*& data, unsigned int& length) {
    // The whole journal: the head "J0;*" with no range after it.
    CommandBuilder command = series(kDailyReport, L"ReadEJ");
    command.literal(L"J0;*");
    return ReadAckPlusResponse(command, data, length);
}

bool FiscalDevice::IFD4(double first, double last, const unsigned char*& data,
                        unsigned int& length) {
    CommandBuilder command = series(kDailyReport, L"ReadEJByReceiptNum");
    // literal() returns the builder, so the range lands right after the head, giving
    // "J0;N;first;last" with receipt-number widths.
    counterRange(command.literal(L"J0;N;"), first, last, kReceipt);
    return ReadAckPlusResponse(command, data, length);
}

bool FiscalDevice::IFD9(double first, double last, const unsigned char*& data,
                        unsigned int& length) {
    CommandBuilder command = series(kDailyReport, L"ReadEJByZReportNum");
    // Same as IFD4 with the "Z" selector and Z-number widths.
    counterRange(command.literal(L"J0;Z;"), first, last, kZ);
    return ReadAckPlusResponse(command, data, length);
}

bool FiscalDevice::IFD61(const wchar_t* from, const wchar_t* to, const unsigned char*& data,
                         unsigned int& length) {
    CommandBuilder command = series(kDailyReport, L"ReadEJByDate");
    dateRange(command.literal(L"J0;D;"), from, to);
    return ReadAckPlusResponse(command, data, length);
}

bool FiscalDevice::IFD94(OptionStorageReport storage, unsigned char selection1,
                         unsigned char selection2, double first, double last,
                         const unsigned char*& data, unsigned int& length) {
    CommandBuilder command =
        customJournal(L"ReadEJByZBlocksCustom", storage, selection1, selection2);
    // The Z range follows the custom head directly, so the argument reads
    // "storage;X;sel1;sel2;Z;first;last".
    counterRange(command.literal(L"Z;"), first, last, kZ);
    return finishCustomJournal(*this, command, data, length);
}

bool FiscalDevice::IFD95(OptionStorageReport storage, unsigned char selection1,
                         unsigned char selection2, const wchar_t* from, const wchar_t* to,
                         const unsigned char*& data, unsigned int& length) {
    CommandBuilder command = customJournal(L"ReadEJByDateCustom", storage, selection1, selection2);
    command.literal(L"D;");
    // Either date may be left out: a missing start date takes its separator
    // with it.
    if (from != nullptr) {
        ReportArguments::date(command, from);
        command.separator();
    }
    // With from null and to given, the date follows "D;" directly; with both null the command ends
    // at "D;"; with from given and to null it ends in a separator.
    if (to != nullptr) {
        ReportArguments::date(command, to);
    }
    return finishCustomJournal(*this, command, data, length);
}

bool FiscalDevice::IFD96(OptionStorageReport storage, unsigned char selection1,
                         unsigned char selection2, double first, double last,
                         const unsigned char*& data, unsigned int& length) {
    CommandBuilder command =
        customJournal(L"ReadEJByReceiptNumCustom", storage, selection1, selection2);
    // Same as IFD94 with the "N" selector and receipt-number widths.
    counterRange(command.literal(L"N;"), first, last, kReceipt);
    return finishCustomJournal(*this, command, data, length);
}

bool FiscalDevice::IFD17(double first, double last, const unsigned char*& data,
                         unsigned int& length) {
    // Read-back forms of IFD86, IFD88, IFD87 and IFD89: the same command bytes and ranges, with
    // AckPlus answers and the ";8" suffix in place of "".
    return ReadAckPlusResponse(zRange(kDetailedByZ, OptionMessageType::AckPlus,
                                      L"ReadDetailedFMReportByZNum", first, last, L";8"),
                               data, length);
}

bool FiscalDevice::IFD42(double first, double last, const unsigned char*& data,
                         unsigned int& length) {
    return ReadAckPlusResponse(zRange(kBriefByZ, OptionMessageType::AckPlus,
                                      L"ReadBriefFMReportByNum", first, last, L";8"),
                               data, length);
}

bool FiscalDevice::IFD78(const wchar_t* from, const wchar_t* to, const unsigned char*& data,
                         unsigned int& length) {
    return ReadAckPlusResponse(dateRangeCommand(kDetailedByDate, OptionMessageType::AckPlus,
                                                L"ReadDetailedFMReportByDate", from, to, L";8"),
                               data, length);
}

bool FiscalDevice::IFD77(const wchar_t* from, const wchar_t* to, const unsigned char*& data,
                         unsigned int& length) {
    return ReadAckPlusResponse(dateRangeCommand(kBriefByDate, OptionMessageType::AckPlus,
                                                L"ReadBriefFMReportByDate", from, to, L";8"),
                               data, length);
}

bool FiscalDevice::IFD49(const unsigned char*& data, unsigned int& length) {
    // The fiscal-memory content read takes no arguments at all.
    return ReadAckPlusResponse(series(kFMContent, L"ReadFMcontent"), data, length);
}

// The ANAF files (binary blobs).

bool FiscalDevice::IFD11(double z, const unsigned char*& data, unsigned int& length) {
    // One Z number rather than a range, and a Binary answer type rather than AckPlus, though the
    // answer is still read through ReadAckPlusResponse.
    CommandBuilder command(kDailyReport, OptionMessageType::Binary, L"Anaf_Z_Unic");
    ReportArguments::counter(command.literal(L"JY;Z;"), z, kZ);
    return ReadAckPlusResponse(command, data, length);
}

bool FiscalDevice::IFD10(double first, double last, const unsigned char*& data,
                         unsigned int& length) {
    CommandBuilder command(kDailyReport, OptionMessageType::Binary, L"Anaf_Z_Centralizator");
    // The head here is "Jy" where IFD11 sends "JY"; letter case is the only difference between the
    // two heads, and a Z range follows it.
    counterRange(command.literal(L"Jy;Z;"), first, last, kZ);
    return ReadAckPlusResponse(command, data, length);
}
