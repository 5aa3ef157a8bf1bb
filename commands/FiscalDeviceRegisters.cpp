// Register and information reads: each sends one command answered by a data
// message and fills the caller's result from its parts. A result is written
// only when the whole answer converted, so a failed read leaves it untouched.

#include <cstring>
#include <string>

#include "commands/AnswerReader.h"
#include "commands/FiscalDevice.h"
#include "commands/ReportArguments.h"
#include "commands/StatusFlags.h"

namespace {

constexpr int kOperatorWidth = 2;

CommandBuilder query(unsigned char commandByte, std::wstring_view name) {
    return CommandBuilder(commandByte, OptionMessageType::Data, name);
}

CommandBuilder dailyRegisters(std::wstring_view name, std::wstring_view selector) {
    return std::move(query(0x6E, name).literal(selector));
}

CommandBuilder operatorRegisters(std::wstring_view name, wchar_t selector, double number) {
    CommandBuilder command = query(0x6F, name);
    command.literal({&selector, 1}).separator().zeroFilled(number, 0, kOperatorWidth);
    return command;
}

CommandBuilder zReportFromDate(std::wstring_view name, wchar_t selector, const wchar_t* date) {
    CommandBuilder command = query(0x5A, name);
    command.literal({&selector, 1}).separator();
    // Without a date the printer gets the selector alone.
    if (date != nullptr) {
        ReportArguments::date(command, date);
    }
    return command;
}

// Sends the command and, when the answer has `partsNeeded` parts and every
// field converts, fills `result` through `fill`; a conversion failure is
// reported as the member's error text.
template <class Result, class Fill>
bool readInto(FiscalDevice& device, const CommandBuilder& command, std::size_t partsNeeded,
              Result& result, Fill fill) {
    if (device.send(command) != CommandEngine::kSuccess || !device.requireParts(partsNeeded)) {
        return false;
    }
    AnswerReader in(device.parts());
    Result read = result;
    fill(in, read);
    if (!in.ok()) {
        device.ReportError(in.error());
        return false;
    }
    result = read;
    return true;
}

// Reads the fields in order, one part each, from part `first` on. The daily
// and per-operator registers start at part 1: part 0 echoes the selector.
template <class Result, class... Fields>
auto fromPart(std::size_t first, Fields Result::*... fields) {
    return [=](AnswerReader& in, Result& result) { (in.skip(first) >> ... >> (result.*fields)); };
}

bool readZNumber(FiscalDevice& device, const CommandBuilder& command, int& number) {
    if (device.send(command) != CommandEngine::kSuccess || !device.requireParts(2)) {
        return false;
    }
    if (device.parts()[1].empty()) {
        device.ReportInvalidOutput(device.parts().size());
        return false;
    }
    AnswerReader in(device.parts());
    const int read = in.integer(1);
    if (!in.ok()) {
        device.ReportError(in.error());
        return false;
    }
    number = read;
    return true;
}

// The serial number and the version: one text, the whole answer. A missing
// part is reported with the count 0 whatever arrived.
bool readText(FiscalDevice& device, const CommandBuilder& command, const char*& text) {
    if (device.send(command) != CommandEngine::kSuccess) {
        return false;
    }
    if (device.parts().empty()) {
        device.ReportInvalidOutput(0);
        return false;
    }
    text = AnswerReader(device.parts()).text(0);
    return true;
}

}  // namespace

bool FiscalDevice::IFD1(DailyAvailableAmountsRes& r) {
    using R = DailyAvailableAmountsRes;
    return readInto(
        *this, dailyRegisters(L"ReadDailyAvailableAmounts", L"0"), 11, r,
        fromPart(1, &R::AmountPayment0, &R::AmountPayment1, &R::AmountPayment2, &R::AmountPayment3,
                 &R::AmountPayment4, &R::AmountPayment5, &R::AmountPayment6, &R::AmountPayment7,
                 &R::AmountPayment8, &R::AmountPayment9));
}

bool FiscalDevice::IFD70(GeneralDailyRegistersRes& r) {
    using R = GeneralDailyRegistersRes;
    return readInto(*this, dailyRegisters(L"ReadGeneralDailyRegisters", L"1"), 8, r,
                    fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4, &R::Value5,
                             &R::Value6, &R::Value7));
}

bool FiscalDevice::IFD69(DailyRARes& r) {
    using R = DailyRARes;
    return readInto(
        *this, dailyRegisters(L"ReadDailyRA", L"2"), 12, r,
        fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4, &R::Value5, &R::Value6,
                 &R::Value7, &R::Value8, &R::Value9, &R::Value10, &R::Value11));
}

bool FiscalDevice::IFD76(DailyPORes& r) {
    using R = DailyPORes;
    return readInto(
        *this, dailyRegisters(L"ReadDailyPO", L"3"), 12, r,
        fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4, &R::Value5, &R::Value6,
                 &R::Value7, &R::Value8, &R::Value9, &R::Value10, &R::Value11));
}

bool FiscalDevice::IFD23(DailyReceivedSalesAmountsRes& r) {
    using R = DailyReceivedSalesAmountsRes;
    return readInto(*this, dailyRegisters(L"ReadDailyReceivedSalesAmounts", L"4"), 11, r,
                    fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4, &R::Value5,
                             &R::Value6, &R::Value7, &R::Value8, &R::Value9, &R::Value10));
}

bool FiscalDevice::IFD37(DailyCountersRes& r) {
    using R = DailyCountersRes;
    return readInto(*this, dailyRegisters(L"ReadDailyCounters", L"5"), 5, r,
                    fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Text4));
}

bool FiscalDevice::IFD45(DailyCurrencyRes& r) {
    using R = DailyCurrencyRes;
    return readInto(*this, dailyRegisters(L"ReadDailyCurrency", L"7"), 5, r,
                    fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4));
}

bool FiscalDevice::IFD63(double number, DailyGeneralRegistersByOperatorRes& r) {
    using R = DailyGeneralRegistersByOperatorRes;
    return readInto(*this, operatorRegisters(L"ReadDailyGeneralRegistersByOperator", L'1', number),
                    9, r,
                    fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4, &R::Value5,
                             &R::Value6, &R::Value7, &R::Value8));
}

bool FiscalDevice::IFD38(double number, DailyRAbyOperatorRes& r) {
    using R = DailyRAbyOperatorRes;
    return readInto(
        *this, operatorRegisters(L"ReadDailyRAbyOperator", L'2', number), 13, r,
        fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4, &R::Value5, &R::Value6,
                 &R::Value7, &R::Value8, &R::Value9, &R::Value10, &R::Value11, &R::Text12));
}

bool FiscalDevice::IFD26(double number, DailyPObyOperatorRes& r) {
    using R = DailyPObyOperatorRes;
    return readInto(
        *this, operatorRegisters(L"ReadDailyPObyOperator", L'3', number), 13, r,
        fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4, &R::Value5, &R::Value6,
                 &R::Value7, &R::Value8, &R::Value9, &R::Value10, &R::Value11, &R::Value12));
}

bool FiscalDevice::IFD44(double number, DailyReceivedSalesAmountsByOperatorRes& r) {
    using R = DailyReceivedSalesAmountsByOperatorRes;
    return readInto(
        *this, operatorRegisters(L"ReadDailyReceivedSalesAmountsByOperator", L'4', number), 12, r,
        fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4, &R::Value5, &R::Value6,
                 &R::Value7, &R::Value8, &R::Value9, &R::Value10, &R::Value11));
}

bool FiscalDevice::IFD19(double number, DailyCountersByOperatorRes& r) {
    using R = DailyCountersByOperatorRes;
    return readInto(*this, operatorRegisters(L"ReadDailyCountersByOperator", L'5', number), 4, r,
                    fromPart(1, &R::Value1, &R::Value2, &R::Text3));
}

bool FiscalDevice::IFD74(double number, DailyReturnedChangeAmountsByOperatorRes& r) {
    using R = DailyReturnedChangeAmountsByOperatorRes;
    return readInto(
        *this, operatorRegisters(L"ReadDailyReturnedChangeAmountsByOperator", L'6', number), 12, r,
        fromPart(1, &R::Value1, &R::Value2, &R::Value3, &R::Value4, &R::Value5, &R::Value6,
                 &R::Value7, &R::Value8, &R::Value9, &R::Value10, &R::Value11));
}

bool FiscalDevice::IFD6(const wchar_t* number, CurrencyAmountsByOperatorRes& r) {
    using R = CurrencyAmountsByOperatorRes;
    CommandBuilder command = query(0x6F, L"ReadCurrencyAmountsByOperator");
    command.literal(L"7;");
    if (number == nullptr) {
        command.refuse(L"operator lipsa (pointer nul)");
    } else {
        const std::wstring_view text(number);
        if (text.size() < static_cast<std::size_t>(kOperatorWidth)) {
            command.literal(std::wstring(kOperatorWidth - text.size(), L'0'));
        }
        command.text(number);
    }
    return readInto(*this, command, 6, r,
                    fromPart(1, &R::Text1, &R::Value2, &R::Value3, &R::Value4, &R::Value5));
}

bool FiscalDevice::IFD21(const wchar_t* date, int& number) {
    return readZNumber(*this, zReportFromDate(L"ReadFirstZReportNumFromDate", L'1', date), number);
}

bool FiscalDevice::IFD68(const wchar_t* date, int& number) {
    return readZNumber(*this, zReportFromDate(L"ReadLastZReportNumFromDate", L'2', date), number);
}

bool FiscalDevice::IFD22(VATratesRes& r) {
    using R = VATratesRes;
    return readInto(*this, query(0x62, L"ReadVATrates"), 6, r,
                    fromPart(0, &R::VATrate0, &R::VATrate1, &R::VATrate2, &R::VATrate3,
                             &R::VATrate4, &R::VATrate5));
}

bool FiscalDevice::IFD41(DailyAmountsByVATRes& r) {
    using R = DailyAmountsByVATRes;
    return readInto(*this, query(0x6D, L"ReadDailyAmountsByVAT"), 6, r,
                    fromPart(0, &R::AmountVATGroup0, &R::AmountVATGroup1, &R::AmountVATGroup2,
                             &R::AmountVATGroup3, &R::AmountVATGroup4, &R::AmountVATGroup5));
}

bool FiscalDevice::IFD81(LastAndTotalReceiptNumRes& r) {
    using R = LastAndTotalReceiptNumRes;
    return readInto(*this, query(0x71, L"ReadLastAndTotalReceiptNum"), 2, r,
                    fromPart(0, &R::LastReceiptNum, &R::TotalReceiptCounter));
}

bool FiscalDevice::IFD84(LastDailyReportInfoRes& r) {
    using R = LastDailyReportInfoRes;
    return readInto(*this, query(0x73, L"ReadLastDailyReportInfo"), 3, r,
                    fromPart(0, &R::LastZReportDate, &R::LastZReportNum, &R::Value3));
}

bool FiscalDevice::IFD82(double number, OperatorNamePasswordRes& r) {
    using R = OperatorNamePasswordRes;
    CommandBuilder command = query(0x6A, L"ReadOperatorNamePassword");
    command.general(number);
    return readInto(*this, command, 3, r,
                    fromPart(0, &R::OperatorNum, &R::OperatorName, &R::OperatorPassword));
}

bool FiscalDevice::IFD39(OptionHeaderLine line, HeaderRes& r) {
    CommandBuilder command = query(0x69, L"ReadHeader");
    command.literal(L"H;").option(line).separator();
    return readInto(*this, command, 3, r, [](AnswerReader& in, HeaderRes& header) {
        // The line is one character wide: only its first byte counts.
        in >> header.Kind;
        header.Line = static_cast<OptionHeaderLine>(in.firstByte(1));
        header.HeaderText = in.text(2);
    });
}

bool FiscalDevice::IFD40(VATNumRes& r) {
    using R = VATNumRes;
    return readInto(*this, query(0x61, L"ReadVATNum"), 3, r,
                    fromPart(0, &R::Text1, &R::FiscalCode, &R::Option3));
}

bool FiscalDevice::IFD83(CurrentReceiptInfoRes& r) {
    using R = CurrentReceiptInfoRes;
    return readInto(
        *this, query(0x72, L"ReadCurrentReceiptInfo"), 17, r,
        fromPart(0, &R::Option1, &R::Text2, &R::Value3, &R::Value4, &R::Value5, &R::Value6,
                 &R::Value7, &R::Option8, &R::Option9, &R::Option10, &R::PaymentInitiated,
                 &R::Option12, &R::Option13, &R::Option14, &R::Value15, &R::Option16, &R::Value17));
}

bool FiscalDevice::IFD51(StatusRes& r) {
    if (send(query(0x20, L"ReadStatus")) != CommandEngine::kSuccess) {
        return false;
    }
    // Seven bytes with the terminating zero: six status bytes are enough, the
    // zero then stands for the seventh.
    if (parts().empty() || parts().front().size() < kStatusByteCount) {
        ReportInvalidOutput(0);
        return false;
    }
    setStatusFlags(r, parts().front().data(), kStatusByteCount);
    return true;
}

bool FiscalDevice::IFD25(const char*& serialNumber) {
    return readText(*this, query(0x60, L"ReadSerialNum"), serialNumber);
}

bool FiscalDevice::IFD72(const char*& version) {
    return readText(*this, query(0x21, L"ReadVersion"), version);
}
