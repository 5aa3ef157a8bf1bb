// Register and information reads: each sends one command answered by a data
// message and fills the caller's result from its parts. A result is written
// only when the whole answer converted, so a failed read leaves it untouched.

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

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

// The records filled as a run of fields, one answer part each: the part the
// first field comes from, then each field's kind in record order ('n' a number,
// 't' a text, 'o' an option code). The daily and per-operator registers start
// at part 1: part 0 echoes the selector. The answer must hold every part read.
// clang-format off
#define KASTRA_REGISTER_RECORDS(X) \
    X(DailyAvailableAmountsRes,                1, "nnnnnnnnnn") \
    X(GeneralDailyRegistersRes,                1, "nnnnnnn") \
    X(DailyRARes,                              1, "nnnnnnnnnnn") \
    X(DailyPORes,                              1, "nnnnnnnnnnn") \
    X(DailyReceivedSalesAmountsRes,            1, "nnnnnnnnnn") \
    X(DailyCountersRes,                        1, "nnnt") \
    X(DailyCurrencyRes,                        1, "nnnn") \
    X(DailyGeneralRegistersByOperatorRes,      1, "nnnnnnnn") \
    X(DailyRAbyOperatorRes,                    1, "nnnnnnnnnnnt") \
    X(DailyPObyOperatorRes,                    1, "nnnnnnnnnnnn") \
    X(DailyReceivedSalesAmountsByOperatorRes,  1, "nnnnnnnnnnn") \
    X(DailyCountersByOperatorRes,              1, "nnt") \
    X(DailyReturnedChangeAmountsByOperatorRes, 1, "nnnnnnnnnnn") \
    X(CurrencyAmountsByOperatorRes,            1, "tnnnn") \
    X(VATratesRes,                             0, "nnnnnn") \
    X(DailyAmountsByVATRes,                    0, "nnnnnn") \
    X(LastAndTotalReceiptNumRes,               0, "nn") \
    X(LastDailyReportInfoRes,                  0, "tnn") \
    X(OperatorNamePasswordRes,                 0, "ntt") \
    X(VATNumRes,                               0, "tto") \
    X(CurrentReceiptInfoRes,                   0, "otnnnnnooooooonon")
// clang-format on

struct RecordLayout {
    std::size_t firstPart;
    std::string_view fields;
};

template <class Record>
constexpr RecordLayout kRecordLayout{};

#define KASTRA_RECORD_LAYOUT(Record, first, fields) \
    template <>                                     \
    constexpr RecordLayout kRecordLayout<Record>{first, fields};
KASTRA_REGISTER_RECORDS(KASTRA_RECORD_LAYOUT)
#undef KASTRA_RECORD_LAYOUT

// Where a C struct places a member of this type: measured, since on some
// 32-bit ABIs a double inside a struct is aligned less than one on its own.
template <class T>
struct AlignmentProbe {
    char before;
    T member;
};
template <class T>
constexpr std::size_t kMemberAlignment = offsetof(AlignmentProbe<T>, member);

template <class T>
void readField(AnswerReader& in, unsigned char* field) {
    T value{};
    in >> value;
    std::memcpy(field, &value, sizeof value);
}

struct FieldKind {
    char code;
    std::size_t size;
    std::size_t alignment;
    void (*read)(AnswerReader&, unsigned char*);
};

constexpr FieldKind kFieldKinds[] = {
    {'n', sizeof(double), kMemberAlignment<double>, &readField<double>},
    {'t', sizeof(const char*), kMemberAlignment<const char*>, &readField<const char*>},
    {'o', sizeof(unsigned int), kMemberAlignment<unsigned int>, &readField<unsigned int>},
};

constexpr const FieldKind& fieldKind(char code) {
    for (const FieldKind& kind : kFieldKinds) {
        if (kind.code == code) {
            return kind;
        }
    }
    throw std::logic_error("unknown field kind");  // a compile-time error in the checks below
}

constexpr std::size_t alignUp(std::size_t offset, std::size_t alignment) {
    return (offset + alignment - 1) / alignment * alignment;
}

// The size a C compiler gives a struct of these fields, natural alignment.
constexpr std::size_t recordSize(std::string_view fields) {
    std::size_t offset = 0;
    std::size_t alignment = 1;
    for (char code : fields) {
        const FieldKind& kind = fieldKind(code);
        offset = alignUp(offset, kind.alignment) + kind.size;
        alignment = std::max(alignment, kind.alignment);
    }
    return alignUp(offset, alignment);
}

// A row that does not match its record stops the build.
#define KASTRA_CHECK_RECORD_LAYOUT(Record, first, fields)                                      \
    static_assert(std::is_standard_layout_v<Record> && std::is_trivially_copyable_v<Record> && \
                      recordSize(fields) == sizeof(Record),                                    \
                  #Record ": the layout row does not match the record");
KASTRA_REGISTER_RECORDS(KASTRA_CHECK_RECORD_LAYOUT)
#undef KASTRA_CHECK_RECORD_LAYOUT

template <class Record>
void fillRecord(AnswerReader& in, Record& record) {
    constexpr RecordLayout layout = kRecordLayout<Record>;
    auto* bytes = reinterpret_cast<unsigned char*>(&record);
    in.skip(layout.firstPart);
    std::size_t offset = 0;
    for (char code : layout.fields) {
        const FieldKind& kind = fieldKind(code);
        offset = alignUp(offset, kind.alignment);
        kind.read(in, bytes + offset);
        offset += kind.size;
    }
}

// Reads a record of the table above.
template <class Record>
bool readRecord(FiscalDevice& device, const CommandBuilder& command, Record& record) {
    constexpr RecordLayout layout = kRecordLayout<Record>;
    static_assert(!layout.fields.empty(), "a record read needs its row in the layout table");
    return readInto(device, command, layout.firstPart + layout.fields.size(), record,
                    fillRecord<Record>);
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
    return readRecord(*this, dailyRegisters(L"ReadDailyAvailableAmounts", L"0"), r);
}

bool FiscalDevice::IFD70(GeneralDailyRegistersRes& r) {
    return readRecord(*this, dailyRegisters(L"ReadGeneralDailyRegisters", L"1"), r);
}

bool FiscalDevice::IFD69(DailyRARes& r) {
    return readRecord(*this, dailyRegisters(L"ReadDailyRA", L"2"), r);
}

bool FiscalDevice::IFD76(DailyPORes& r) {
    return readRecord(*this, dailyRegisters(L"ReadDailyPO", L"3"), r);
}

bool FiscalDevice::IFD23(DailyReceivedSalesAmountsRes& r) {
    return readRecord(*this, dailyRegisters(L"ReadDailyReceivedSalesAmounts", L"4"), r);
}

bool FiscalDevice::IFD37(DailyCountersRes& r) {
    return readRecord(*this, dailyRegisters(L"ReadDailyCounters", L"5"), r);
}

bool FiscalDevice::IFD45(DailyCurrencyRes& r) {
    return readRecord(*this, dailyRegisters(L"ReadDailyCurrency", L"7"), r);
}

bool FiscalDevice::IFD63(double number, DailyGeneralRegistersByOperatorRes& r) {
    return readRecord(*this,
                      operatorRegisters(L"ReadDailyGeneralRegistersByOperator", L'1', number), r);
}

bool FiscalDevice::IFD38(double number, DailyRAbyOperatorRes& r) {
    return readRecord(*this, operatorRegisters(L"ReadDailyRAbyOperator", L'2', number), r);
}

bool FiscalDevice::IFD26(double number, DailyPObyOperatorRes& r) {
    return readRecord(*this, operatorRegisters(L"ReadDailyPObyOperator", L'3', number), r);
}

bool FiscalDevice::IFD44(double number, DailyReceivedSalesAmountsByOperatorRes& r) {
    return readRecord(
        *this, operatorRegisters(L"ReadDailyReceivedSalesAmountsByOperator", L'4', number), r);
}

bool FiscalDevice::IFD19(double number, DailyCountersByOperatorRes& r) {
    return readRecord(*this, operatorRegisters(L"ReadDailyCountersByOperator", L'5', number), r);
}

bool FiscalDevice::IFD74(double number, DailyReturnedChangeAmountsByOperatorRes& r) {
    return readRecord(
        *this, operatorRegisters(L"ReadDailyReturnedChangeAmountsByOperator", L'6', number), r);
}

bool FiscalDevice::IFD6(const wchar_t* number, CurrencyAmountsByOperatorRes& r) {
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
    return readRecord(*this, command, r);
}

bool FiscalDevice::IFD21(const wchar_t* date, int& number) {
    return readZNumber(*this, zReportFromDate(L"ReadFirstZReportNumFromDate", L'1', date), number);
}

bool FiscalDevice::IFD68(const wchar_t* date, int& number) {
    return readZNumber(*this, zReportFromDate(L"ReadLastZReportNumFromDate", L'2', date), number);
}

bool FiscalDevice::IFD22(VATratesRes& r) {
    return readRecord(*this, query(0x62, L"ReadVATrates"), r);
}

bool FiscalDevice::IFD41(DailyAmountsByVATRes& r) {
    return readRecord(*this, query(0x6D, L"ReadDailyAmountsByVAT"), r);
}

bool FiscalDevice::IFD81(LastAndTotalReceiptNumRes& r) {
    return readRecord(*this, query(0x71, L"ReadLastAndTotalReceiptNum"), r);
}

bool FiscalDevice::IFD84(LastDailyReportInfoRes& r) {
    return readRecord(*this, query(0x73, L"ReadLastDailyReportInfo"), r);
}

bool FiscalDevice::IFD82(double number, OperatorNamePasswordRes& r) {
    CommandBuilder command = query(0x6A, L"ReadOperatorNamePassword");
    command.general(number);
    return readRecord(*this, command, r);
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
    return readRecord(*this, query(0x61, L"ReadVATNum"), r);
}

bool FiscalDevice::IFD83(CurrentReceiptInfoRes& r) {
    return readRecord(*this, query(0x72, L"ReadCurrentReceiptInfo"), r);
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
