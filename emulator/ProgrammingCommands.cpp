#include "emulator/ProgrammingCommands.h"

#include <charconv>
#include <string>
#include <vector>

#include "emulator/Answer.h"
#include "emulator/PrinterEmulator.h"
#include "emulator/PrinterState.h"

namespace emulator {

namespace {

constexpr unsigned char kIllegal = 0x32;
constexpr unsigned char kSyntaxError = 0x34;
constexpr unsigned char kReceiptOpen = 0x34;
constexpr unsigned char kDailyReportNotZero = 0x33;

Answer syntaxError() {
    return Answer::ack(WireFormat::kStatusOk, kSyntaxError);
}

std::string trimRight(std::string text) {
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

bool parseRate(const std::string& field, double& rate) {
    const char* end = field.data() + field.size();
    const auto result = std::from_chars(field.data(), end, rate);
    return result.ec == std::errc() && result.ptr == end && rate >= 0 && rate <= 99.99;
}

bool receiptOpen(const PrinterState& state) {
    return state.receipt.open != ReceiptState::Open::None;
}

// "H;line;text" and "F;line;text". Emulator choice: the printer refuses to
// change its header or footer while a receipt is open, and a line outside
// '1'..'9' is a syntax error.
Answer programLine(const CommandRequest& request, PrinterState& state) {
    const std::vector<std::string> fields = request.fields();
    if (receiptOpen(state)) {
        return Answer::ack(kReceiptOpen, kIllegal);
    }
    if (fields.size() < 2) {
        return Answer::ack();  // no line given: nothing to change
    }
    const std::string& line = fields[1];
    if (line.size() != 1 || line[0] < '1' || line[0] > '9') {
        return syntaxError();
    }
    const std::string text = fields.size() > 2 ? trimRight(fields[2]) : std::string();
    if (fields[0] == "H") {
        state.reports.headerLines[line[0]] = text;
    } else {
        state.values["footer" + line] = text;
    }
    return Answer::ack();
}

// "[text;]r1;r2;r3;r4;00.00;00.00". Emulator choice: like a real fiscal
// printer, new rates are taken only when the day's registers are zero (right
// after a Z report), else STE2 0x33 "Z daily report is not zero".
Answer programVatRates(const CommandRequest& request, PrinterState& state) {
    std::vector<std::string> fields = request.fields();
    if (fields.size() == 7) {
        fields.erase(fields.begin());  // the text before the rates
    }
    if (fields.size() != 6) {
        return syntaxError();
    }
    std::array<double, 6> rates{};
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (!parseRate(fields[i], rates[i])) {
            return syntaxError();
        }
    }
    if (!DailyTotals::of(state.receipt).since(state.reports.atLastZ).isZero()) {
        return Answer::ack(WireFormat::kStatusOk, kDailyReportNotZero);
    }
    state.reports.vatRates = rates;
    return Answer::ack();
}

// "nn;[text;]class..." Emulator choice: only the department's VAT class is
// kept, the class letter must be 'A'..'F'.
Answer programDepartment(const CommandRequest& request, PrinterState& state) {
    const std::vector<std::string> fields = request.fields();
    if (fields.empty()) {
        return syntaxError();
    }
    int department = 0;
    const std::string& number = fields[0];
    const auto parsed = std::from_chars(number.data(), number.data() + number.size(), department);
    if (parsed.ec != std::errc() || department < 1 || department > 20) {
        return syntaxError();
    }
    for (std::size_t i = 1; i < fields.size(); ++i) {
        if (fields[i].size() == 1 && fields[i][0] >= 'A' && fields[i][0] <= 'F') {
            state.receipt.departmentVat[department] = fields[i][0];
            return Answer::ack();
        }
    }
    return syntaxError();
}

}  // namespace

void installProgrammingCommands(PrinterEmulator& printer) {
    printer.on(0x49, "H", programLine);
    printer.on(0x49, "F", programLine);
    printer.on(0x42, programVatRates);
    printer.on(0x47, programDepartment);
    // Emulator choice: parameters, payments and the clock are accepted as
    // they come; nothing the library reads back depends on them.
    for (unsigned char command : {0x44, 0x45, 0x48}) {
        printer.on(command, [](const CommandRequest&, PrinterState& state) {
            return receiptOpen(state) ? Answer::ack(kReceiptOpen, kIllegal) : Answer::ack();
        });
    }
}

}  // namespace emulator
