/*
 * Answers the emulated printer's read and report commands from PrinterState: register, counter and
 * status reads, daily X and Z reports, fiscal-memory reports, electronic-journal reads and ANAF
 * files. A Z report stores a DailyTotals snapshot in reports.atLastZ and records a ZReport with
 * the journal position where its day ended. The day's figures are the receipt totals compared with
 * that snapshot, and the day's journal entries are those after that position. Journal reads
 * rebuild documents by walking the receipt journal in step with each Z report's journalEnd, so
 * every entry is tagged with the Z that closed its day. Handlers answer with fields, an ack with
 * two status bytes, an ack-plus series of lines, or a blob.
 */
#include "emulator/ReportCommands.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "emulator/PrinterEmulator.h"

namespace emulator {

namespace {

using Fields = std::vector<std::string>;

// Each constant is used in the status position its comment names: 0x34 is the syntax error in the
// second byte and the open fiscal receipt in the first.
constexpr unsigned char kIllegalCommand = 0x32;          // STE2
constexpr unsigned char kSyntaxError = 0x34;             // STE2
constexpr unsigned char kOpenedFiscalReceipt = 0x34;     // STE1
constexpr unsigned char kOpenedNonFiscalReceipt = 0x36;  // STE1
constexpr unsigned char kInsufficientConditions = 0x3F;  // STE1
constexpr int kOperators = 20;
// Series lines are cut to the wire format's data limit so that each line fits in one message.
constexpr std::size_t kMaxLine = WireFormat::kMaxData;

// A malformed request gets a normal first status byte and the syntax-error code in the second.
Answer syntaxError() {
    return Answer::ack(WireFormat::kStatusOk, kSyntaxError);
}

// Rounds to cents, then writes exactly two decimals with a dot whatever the locale, because
// to_chars ignores the locale. Counts go through here too, so 4 receipts are sent as "4.00".
std::string amount(double value) {
    char buffer[64];
    const double rounded = std::round(value * 100) / 100;
    // A value such as -0.004 rounds to -0.0, which compares equal to 0; it is replaced so the
    // output is "0.00" and not "-0.00".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, rounded == 0 ? 0.0 : rounded,
                                      std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

// Left-pads with zeros and never truncates: counter(42, 6) gives "000042", and counter(1234567, 6)
// stays "1234567".
std::string counter(unsigned long value, int width) {
    std::string digits = std::to_string(value);
    if (digits.size() < static_cast<std::size_t>(width)) {
        digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
    }
    return digits;
}

// The limit of 9 digits keeps digitsValue within int, because 999999999 is below 2^31.
bool isDigits(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits only (isDigits said so), read without the process's locale.
int digitsValue(const std::string& text) {
    int value = 0;
    // If parsing fails, from_chars leaves value at 0. Callers pass only text that isDigits has
    // accepted.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// "ddmmyy" as a number that orders by day; -1 when it is no such date.
long dayKey(const std::string& date) {
    // Any six digits pass; the month and the day are not range-checked.
    if (date.size() != 6 || !isDigits(date)) {
        return -1;
    }
    // Reorders ddmmyy as yy*10000 + mm*100 + dd, so a later day within the same two-digit-year
    // span gives a larger key.
    return digitsValue(date.substr(4, 2)) * 10000 + digitsValue(date.substr(2, 2)) * 100 +
           digitsValue(date.substr(0, 2));
}

// A line of an ack-plus series: no byte that would end the message early, and
// no more than one message holds.
std::string seriesLine(std::string line) {
    // Control bytes become spaces so that none of them ends or splits the message.
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20) {
            c = ' ';
        }
    }
    if (line.size() > kMaxLine) {
        line.resize(kMaxLine);
    }
    return line;
}

// A key that is missing reads as 0, so absent VAT classes and payment types still get a position
// in fixed-length answers.
double at(const std::map<char, double>& totals, char key) {
    const auto found = totals.find(key);
    return found == totals.end() ? 0.0 : found->second;
}

// The running receipt totals measured against the snapshot that zReport stored at the last Z, so
// these are the figures of the current day.
DailyTotals today(const PrinterState& state) {
    return DailyTotals::of(state.receipt).since(state.reports.atLastZ);
}

// The day's receipts, the day's documents of the receipt journal.
std::vector<const JournalEntry*> entriesOfTheDay(const PrinterState& state) {
    std::vector<const JournalEntry*> entries;
    // The min keeps the loop from starting past the end if the snapshot counts more entries than
    // the journal holds.
    const std::size_t first =
        std::min(state.reports.atLastZ.journalEntries, state.receipt.journal.size());
    for (std::size_t i = first; i < state.receipt.journal.size(); ++i) {
        entries.push_back(&state.receipt.journal[i]);
    }
    return entries;
}

// An operator without a programmed name reads as "Operator " plus its number; operator 3, for
// example, reads as "Operator 3".
std::string operatorName(const PrinterState& state, int number) {
    const auto found = state.reports.operatorNames.find(number);
    return found != state.reports.operatorNames.end() ? found->second
                                                      : "Operator " + std::to_string(number);
}

// Daily registers, command 'n': part 0 echoes the selector.
Answer dailyRegisters(const CommandRequest& request, PrinterState& state) {
    // The answer always starts with the selector as sent, and then the values that the selector
    // picks.
    const std::string selector = request.firstField();
    const DailyTotals day = today(state);
    Fields answer{selector};
    const auto add = [&answer](double value) { answer.push_back(amount(value)); };
    // Ten payment totals for types '0' to '9', with cashExtra added to cash ('0'). Only selector
    // "4" uses it, and it passes 0.
    const auto perPayment = [&](double cashExtra) {
        for (char p = '0'; p <= '9'; ++p) {
            add(at(day.paymentTotals, p) + (p == '0' ? cashExtra : 0.0));
        }
    };
    if (selector == "0") {
        // Cash is what the drawer gained today, cash in and out included.
        for (char p = '0'; p <= '9'; ++p) {
            // Position '0' reports the drawer's cash gain for the day instead of cash receipt
            // payments, because cash in and cash out move the drawer as well.
            add(p == '0' ? day.cashInDrawer : at(day.paymentTotals, p));
        }
    } else if (selector == "1") {
        // Four amounts followed by three counts, and the counts are formatted as amounts too.
        for (double value :
             {day.sales, day.stornos, day.discounts, day.surcharges, double(day.fiscalReceipts),
              double(day.nonFiscalReceipts), double(day.cancelledReceipts)}) {
            add(value);
        }
    } else if (selector == "2" || selector == "3") {
        // Received on account and paid out go through the cash drawer only.
        const double cash = selector == "2" ? day.cashReceived : day.cashPaidOut;
        // Eleven values: the cash amount, nine zeros for the other payment types, and the same
        // amount again as the total.
        add(cash);
        for (int i = 1; i < 10; ++i) {
            add(0);
        }
        add(cash);
    } else if (selector == "4") {
        perPayment(0);
    } else if (selector == "5") {
        add(double(day.fiscalReceipts));
        add(double(day.nonFiscalReceipts));
        add(double(day.cancelledReceipts));
        // The counts are followed by the current date and time as one field, joined by a space.
        answer.push_back(state.reports.today() + " " + state.reports.timeOfDay());
    } else if (selector == "7") {
        for (int i = 0; i < 4; ++i) {
            add(0);  // no foreign currency
        }
    } else {
        // Selector "6" and any other unknown selector are rejected.
        return syntaxError();
    }
    return Answer::fields(answer);
}

// Registers of one operator, command 'o': "selector;NN".
Answer operatorRegisters(const CommandRequest& request, PrinterState& state) {
    const Fields fields = request.fields();
    // Needs at least the selector and the operator number. The number may have leading zeros, so
    // "07" means operator 7.
    if (fields.size() < 2 || !isDigits(fields[1])) {
        return syntaxError();
    }
    const int number = digitsValue(fields[1]);
    if (number < 1 || number > kOperators) {
        return syntaxError();
    }
    double total = 0;
    double change = 0;
    unsigned long receipts = 0;
    unsigned long cancelled = 0;
    unsigned long nonFiscal = 0;
    std::map<char, double> payments;
    // Tallies only the documents after the last Z that carry this operator's number.
    for (const JournalEntry* entry : entriesOfTheDay(state)) {
        if (entry->operatorNumber != number) {
            continue;
        }
        switch (entry->kind) {
            case JournalEntry::Kind::Fiscal:
                ++receipts;
                total += entry->total;
                change += entry->change;
                for (const auto& [type, paid] : entry->payments) {
                    payments[type] += paid;
                }
                break;
            case JournalEntry::Kind::NonFiscal:
                ++nonFiscal;
                break;
            case JournalEntry::Kind::Cancelled:
                ++cancelled;
                break;
            case JournalEntry::Kind::CashIn:
            case JournalEntry::Kind::CashOut:
                // Cash slips carry an operator but count in none of these registers.
                break;  // no receipt
        }
    }
    const std::string& selector = fields[0];
    Fields answer{selector};
    const auto add = [&answer](double value) { answer.push_back(amount(value)); };
    const auto zeros = [&add](int count) {
        for (int i = 0; i < count; ++i) {
            add(0);
        }
    };
    if (selector == "1") {
        for (double value :
             {total, 0.0, 0.0, 0.0, double(receipts), double(cancelled), double(nonFiscal), 0.0}) {
            add(value);
        }
    } else if (selector == "2") {
        // Eleven zero amounts, then the operator's name.
        zeros(11);
        answer.push_back(operatorName(state, number));
    } else if (selector == "3") {
        zeros(12);
    } else if (selector == "4") {
        for (char p = '0'; p <= '9'; ++p) {
            add(at(payments, p));
        }
        // The ten payment types are followed by the fiscal total as an eleventh value.
        add(total);
    } else if (selector == "5") {
        add(double(receipts));
        add(double(cancelled));
        answer.push_back(operatorName(state, number));
    } else if (selector == "6") {
        // Change is given in cash.
        add(change);
        // Change appears in the cash position and again as the total, with the nine other payment
        // types at zero.
        zeros(9);
        add(change);
    } else if (selector == "7") {
        answer.push_back(operatorName(state, number));
        zeros(4);
    } else {
        return syntaxError();
    }
    return Answer::fields(answer);
}

// First Z report on or after a date ("1"), last one on or before it ("2");
// 0 when there is none. The printer leaves this open; these two make a range
// of dates a range of Z numbers.
Answer zNumberFromDate(const CommandRequest& request, PrinterState& state) {
    const Fields fields = request.fields();
    // When fields has fewer than two entries, key is -1 and the condition short-circuits before
    // fields[0] is read.
    const long key = fields.size() >= 2 ? dayKey(fields[1]) : -1;
    if (key < 0 || (fields[0] != "1" && fields[0] != "2")) {
        return syntaxError();
    }
    int found = 0;
    // Selector "1" stops at the first Z in list order whose date is not earlier. Selector "2"
    // keeps overwriting, so it ends on the last Z in list order whose date is not later.
    for (const ZReport& z : state.reports.zReports) {
        const long zKey = dayKey(z.date);
        if (fields[0] == "1" && zKey >= key) {
            found = z.number;
            break;
        }
        if (fields[0] == "2" && zKey <= key) {
            found = z.number;
        }
    }
    // The Z number is padded to four digits, so Z 7 is sent as "0007" and "no such Z" as "0000".
    return Answer::fields({fields[0], counter(static_cast<unsigned long>(found), 4)});
}

// Status bytes: bit 7 always set, so that no status byte is ever read as a
// field separator or a message end.
Answer status(const CommandRequest&, PrinterState& state) {
    // Starts from the stored extra status bytes and only ORs bits in; a bit that is already set
    // there is never cleared.
    std::array<unsigned char, 7> bytes = state.reports.extraStatus;
    const ReceiptState::Open open = state.receipt.open;
    if (!today(state).isZero()) {
        bytes[1] |= 1U << 3;  // the daily report is not zero
    }
    if (open == ReceiptState::Open::NonFiscal) {
        bytes[2] |= 1U << 0;
    }
    if (open == ReceiptState::Open::Fiscal) {
        bytes[2] |= 1U << 1;
    }
    bytes[3] |= (1U << 4) | (1U << 5) | (1U << 6);  // decimal point, fiscalized, produced
    std::string part;
    for (unsigned char byte : bytes) {
        // OR-ing 0x80 guarantees that every byte is at least 0x80, clear of any control or
        // separator byte.
        part.push_back(static_cast<char>(byte | 0x80));
    }
    return Answer::fields({part});
}

Answer currentReceipt(const CommandRequest&, PrinterState& state) {
    const ReceiptState& receipt = state.receipt;
    const bool fiscal = receipt.open == ReceiptState::Open::Fiscal;
    const bool nonFiscal = receipt.open == ReceiptState::Open::NonFiscal;
    // With no receipt open, this reports the last document number given out; otherwise it reports
    // the open receipt's number.
    const unsigned long number = receipt.open == ReceiptState::Open::None
                                     ? receipt.lastDocumentNumber
                                     : receipt.current.number;
    // Discounts are kept as a negative sum, so the adjustment field is the net of discounts and
    // surcharges. The sale-line count is sent as an amount, so 3 lines are sent as "3.00".
    return Answer::fields({
        fiscal ? "1" : "0",
        counter(number, 6),
        amount(receipt.subtotal()),
        amount(receipt.paid),
        amount(receipt.sales),
        amount(receipt.stornos),
        amount(receipt.discounts + receipt.surcharges),
        nonFiscal ? "1" : "0",
        receipt.current.customerFiscalCode.empty() ? "0" : "1",
        "0",
        fiscal && receipt.paid > 0 ? "1" : "0",  // a payment has been started
        "0",
        "0",
        "0",
        amount(receipt.saleLines),
        "0",
        amount(receipt.current.change),
    });
}

// What a Z report writes into the fiscal memory and its ANAF file.
Bytes anafFile(const ReportState& reports, const ZReport& z) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Z serie=\"" +
                      reports.serialNumber + "\" cif=\"" + reports.fiscalCode + "\" numar=\"" +
                      counter(static_cast<unsigned long>(z.number), 4) + "\" data=\"" + z.date +
                      "\" ora=\"" + z.time + "\">\n";
    // Always six groups, A to F, each with the rate at the same index of vatRates and the day's
    // total, or 0.00 for a class with no sales.
    for (int group = 0; group < 6; ++group) {
        const char vatClass = static_cast<char>('A' + group);
        xml += "<TVA grupa=\"" + std::string(1, vatClass) + "\" cota=\"" +
               amount(reports.vatRates[static_cast<std::size_t>(group)]) + "\" total=\"" +
               amount(at(z.day.vatTotals, vatClass)) + "\"/>\n";
    }
    // Lists only the payment types used that day, in ascending digit order as the map keeps them.
    for (const auto& [type, paid] : z.day.paymentTotals) {
        xml += "<Plata tip=\"" + std::string(1, type) + "\" suma=\"" + amount(paid) + "\"/>\n";
    }
    xml += "<Bonuri>" + std::to_string(z.day.fiscalReceipts) + "</Bonuri>\n<Total>" +
           amount(z.day.sales) + "</Total>\n</Z>\n";
    return WireFormat::toBytes(xml);
}

// Daily report with zeroing: closes the day into the fiscal memory.
Answer zReport(PrinterState& state, const std::string& printedName) {
    // An open receipt blocks the Z report, and the reason is reported in the first status byte.
    if (state.receipt.open == ReceiptState::Open::Fiscal) {
        return Answer::ack(kOpenedFiscalReceipt, WireFormat::kStatusOk);
    }
    if (state.receipt.open == ReceiptState::Open::NonFiscal) {
        return Answer::ack(kOpenedNonFiscalReceipt, WireFormat::kStatusOk);
    }
    ReportState& reports = state.reports;
    // The snapshot is taken first, so the new Z's day is the difference from the previous atLastZ,
    // and atLastZ is replaced only after that difference is stored.
    const DailyTotals now = DailyTotals::of(state.receipt);
    ZReport z;
    // Z numbers continue from the last one recorded: after Z 5 comes Z 6.
    z.number = reports.lastZNumber() + 1;
    z.date = reports.today();
    z.time = reports.timeOfDay();
    z.day = now.since(reports.atLastZ);
    // The journal position where this day ends; journalDocuments uses it to give the entries
    // before it to this Z.
    z.journalEnd = now.journalEntries;
    // The file is built while z is still complete here, before std::move empties it into the list.
    z.anafFile = anafFile(reports, z);
    reports.zReports.push_back(std::move(z));
    reports.atLastZ = now;
    reports.printed.push_back(printedName);
    return Answer::ack();
}

// The daily reports share one rule: 'X' prints, 'Z' prints and zeroes.
Answer dailyReport(const std::string& option, PrinterState& state, const std::string& kind) {
    // An X report changes no state. It only records its printed name, which is "X" or, for
    // example, "detailed X".
    if (option == "X") {
        state.reports.printed.push_back(kind.empty() ? "X" : kind + " X");
        return Answer::ack();
    }
    if (option == "Z") {
        return zReport(state, kind.empty() ? "Z" : kind + " Z");
    }
    return syntaxError();
}

// The Z numbers of "first;last" fields, or false.
bool zRange(const Fields& fields, std::size_t at, int& first, int& last) {
    // Any two digit fields are accepted, including a range whose first number is above its last.
    if (fields.size() < at + 2 || !isDigits(fields[at]) || !isDigits(fields[at + 1])) {
        return false;
    }
    first = digitsValue(fields[at]);
    last = digitsValue(fields[at + 1]);
    return true;
}

// The pointers point into reports.zReports and stay valid only while that vector is not changed.
std::vector<const ZReport*> zReportsIn(const ReportState& reports, const Fields& fields,
                                       bool byDate, bool& valid) {
    std::vector<const ZReport*> selected;
    valid = false;
    // The date range includes both ends and compares the yymmdd keys of dayKey. A reversed range
    // selects nothing but still counts as valid.
    if (byDate) {
        if (fields.size() < 2) {
            return selected;
        }
        const long from = dayKey(fields[0]);
        const long to = dayKey(fields[1]);
        if (from < 0 || to < 0) {
            return selected;
        }
        for (const ZReport& z : reports.zReports) {
            if (dayKey(z.date) >= from && dayKey(z.date) <= to) {
                selected.push_back(&z);
            }
        }
    } else {
        int first = 0;
        int last = 0;
        if (!zRange(fields, 0, first, last)) {
            return selected;
        }
        for (const ZReport& z : reports.zReports) {
            if (z.number >= first && z.number <= last) {
                selected.push_back(&z);
            }
        }
    }
    valid = true;
    return selected;
}

std::string zLine(const ZReport& z) {
    // For example "Z 0003 ", then the date and the time, then " TOTAL 12.50".
    return "Z " + counter(static_cast<unsigned long>(z.number), 4) + " " + z.date + " " + z.time +
           " TOTAL " + amount(z.day.sales);
}

// Fiscal-memory reports, commands 'x' to '{': "first;last" by Z number or
// "from;to" by date; a third field "P" prints payments only, "8" reads the
// report back instead of printing it.
Answer fiscalMemoryReport(const CommandRequest& request, PrinterState& state, bool detailed,
                          bool byDate) {
    const Fields fields = request.fields();
    bool valid = false;
    const std::vector<const ZReport*> selected = zReportsIn(state.reports, fields, byDate, valid);
    // The third field is optional. When it is absent, the report is printed in full.
    const std::string content = fields.size() > 2 ? fields[2] : "";
    if (!valid || (content != "" && content != "P" && content != "8")) {
        return syntaxError();
    }
    // Printing records a name only, such as "FM brief payments 1-5". "P" changes nothing but that
    // name.
    if (content != "8") {
        state.reports.printed.push_back(std::string("FM ") + (detailed ? "detailed" : "brief") +
                                        (content == "P" ? " payments " : " ") + fields[0] + "-" +
                                        fields[1]);
        return Answer::ack();
    }
    std::vector<std::string> lines;
    // With "8", the report is read back: one line for each selected Z, with its VAT and payment
    // lines indented below it when the report is detailed.
    for (const ZReport* z : selected) {
        lines.push_back(zLine(*z));
        if (detailed) {
            for (const auto& [vatClass, total] : z->day.vatTotals) {
                lines.push_back("  TVA " + std::string(1, vatClass) + " " + amount(total));
            }
            for (const auto& [type, paid] : z->day.paymentTotals) {
                lines.push_back("  PLATA " + std::string(1, type) + " " + amount(paid));
            }
        }
    }
    return Answer::ackPlus(lines);
}

// The document kinds a journal read tells apart.
enum class DocumentClass { Fiscal, NonFiscal, ZReport };

// How each journal entry is headed and which kind it counts as. Emulator
// choice: a cancelled receipt counts as fiscal, and the cash in and out slips
// as non-fiscal documents.
struct EntryLook {
    JournalEntry::Kind kind;
    const char* heading;
    DocumentClass documentClass;
};
constexpr EntryLook kEntryLooks[] = {
    {JournalEntry::Kind::Fiscal, "BON FISCAL", DocumentClass::Fiscal},
    {JournalEntry::Kind::NonFiscal, "BON NEFISCAL", DocumentClass::NonFiscal},
    {JournalEntry::Kind::Cancelled, "BON ANULAT", DocumentClass::Fiscal},
    {JournalEntry::Kind::CashIn, "INTRODUCERE NUMERAR", DocumentClass::NonFiscal},
    {JournalEntry::Kind::CashOut, "SCOATERE NUMERAR", DocumentClass::NonFiscal},
};

const EntryLook& lookOf(JournalEntry::Kind kind) {
    for (const EntryLook& look : kEntryLooks) {
        if (look.kind == kind) {
            return look;
        }
    }
    // All five journal kinds are listed in the table, so the fallback to the first entry does not
    // apply to any kind the enum now has.
    return kEntryLooks[0];
}

// One document of the electronic journal with what selects it.
struct JournalDocument {
    int z = 0;  // the Z report that closed its day (the next one for today)
    std::string date;
    unsigned long number = 0;  // receipt number; 0 for a Z report or a cash slip
    DocumentClass documentClass = DocumentClass::Fiscal;
    std::vector<std::string> lines;
};

std::vector<JournalDocument> journalDocuments(const PrinterState& state) {
    std::vector<JournalDocument> documents;
    // next is shared by every addEntries call, so each Z picks up entries where the previous Z
    // stopped.
    const auto& journal = state.receipt.journal;
    std::size_t next = 0;
    const auto addEntries = [&](std::size_t end, int z, const std::string& date) {
        // The min keeps a journalEnd beyond the journal's size from reading past its end.
        for (; next < std::min(end, journal.size()); ++next) {
            const JournalEntry& entry = journal[next];
            const EntryLook& look = lookOf(entry.kind);
            JournalDocument document{z, date, entry.number, look.documentClass, {}};
            // A heading such as "BON FISCAL 000012 " followed by the date. Cash slips carry number
            // 0 and so have no number in the heading.
            document.lines.push_back(std::string(look.heading) + " " +
                                     (entry.number != 0 ? counter(entry.number, 6) + " " : "") +
                                     date);
            for (const std::string& line : entry.lines) {
                document.lines.push_back(seriesLine(line));
            }
            // Closed fiscal receipts end with their total, and cash slips (non-fiscal with no
            // number) end with their amount. Cancelled and non-fiscal receipts get no closing
            // line.
            if (entry.kind == JournalEntry::Kind::Fiscal) {
                document.lines.push_back("TOTAL " + amount(entry.total));
            } else if (look.documentClass == DocumentClass::NonFiscal && entry.number == 0) {
                document.lines.push_back("SUMA " + amount(entry.total));
            }
            documents.push_back(std::move(document));
        }
    };
    for (const ZReport& z : state.reports.zReports) {
        addEntries(z.journalEnd, z.number, z.date);
        // A Z report follows the entries of its day, and its number 0 keeps it out of reads by
        // receipt number.
        documents.push_back({z.number, z.date, 0, DocumentClass::ZReport, {"RAPORT " + zLine(z)}});
    }
    // Entries after the last Z belong to the next Z number and carry today's date.
    addEntries(journal.size(), state.reports.lastZNumber() + 1, state.reports.today());
    return documents;
}

// The document kinds a read asks for; the plain journal read asks for all.
struct DocumentKinds {
    bool fiscal = true;
    bool nonFiscal = true;
    bool zReports = true;

    bool wants(DocumentClass documentClass) const {
        switch (documentClass) {
            case DocumentClass::Fiscal:
                return fiscal;
            case DocumentClass::NonFiscal:
                return nonFiscal;
            case DocumentClass::ZReport:
                return zReports;
        }
        // Reached only for a value outside the three named enumerators.
        return false;
    }
};

// The two selection characters of a custom read, each one character with
// its bits above 0x40. Emulator choice: in the receipt character 0x01 picks
// fiscal receipts and 0x02 non-fiscal documents; in the report character
// 0x02 picks Z reports, and the other reports it may name are not kept in
// this printer's journal.
std::optional<DocumentKinds> documentKinds(const std::string& receipts,
                                           const std::string& reports) {
    // Each selection must be exactly one character; anything else makes the request a syntax
    // error.
    if (receipts.size() != 1 || reports.size() != 1) {
        return std::nullopt;
    }
    const auto bits = [](const std::string& field) { return static_cast<unsigned char>(field[0]); };
    // For example, 'C' (0x43) as the receipt character picks fiscal and non-fiscal documents, 'A'
    // (0x41) picks fiscal only, and 'B' (0x42) as the report character picks Z reports.
    return DocumentKinds{(bits(receipts) & 0x01) != 0, (bits(receipts) & 0x02) != 0,
                         (bits(reports) & 0x02) != 0};
}

// The selection of a journal read: "*", or "Z|N|D;a;b" from field `at`.
std::optional<std::vector<std::string>> journalLines(const PrinterState& state,
                                                     const Fields& fields, std::size_t at,
                                                     const DocumentKinds& kinds = {}) {
    if (fields.size() <= at) {
        return std::nullopt;
    }
    const std::string& kind = fields[at];
    long low = 0;
    long high = 0;
    // "*" selects every document. low and high are never compared in that case, because inRange
    // short-circuits on "*".
    if (kind == "*") {
        high = -1;
    } else if (fields.size() < at + 3) {
        return std::nullopt;
    } else if (kind == "D") {
        low = dayKey(fields[at + 1]);
        high = dayKey(fields[at + 2]);
        if (low < 0 || high < 0) {
            return std::nullopt;
        }
    } else if ((kind == "Z" || kind == "N") && isDigits(fields[at + 1]) &&
               isDigits(fields[at + 2])) {
        low = digitsValue(fields[at + 1]);
        high = digitsValue(fields[at + 2]);
    } else {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (const JournalDocument& document : journalDocuments(state)) {
        // The key depends on the selection: the Z number, the receipt number, or the yymmdd day of
        // the document.
        const long key = kind == "Z"   ? document.z
                         : kind == "N" ? static_cast<long>(document.number)
                         : kind == "D" ? dayKey(document.date)
                                       : 0;
        // Both bounds are included. Selecting by receipt number skips documents numbered 0, which
        // are Z reports and cash slips. A reversed range yields no lines rather than an error.
        const bool inRange =
            kind == "*" || (key >= low && key <= high && !(kind == "N" && key == 0));
        if (inRange && kinds.wants(document.documentClass)) {
            lines.insert(lines.end(), document.lines.begin(), document.lines.end());
        }
    }
    return lines;
}

// The electronic journal, "J0;...": always read back.
Answer readJournal(const CommandRequest& request, PrinterState& state) {
    // fields[0] is "J0", so the selection starts at field 1.
    const auto lines = journalLines(state, request.fields(), 1);
    return lines ? Answer::ackPlus(*lines) : syntaxError();
}

// Custom journal reads, "j0;X;receipts;reports;..." read back and "j1;..."
// printed, of the document kinds the two selection characters pick.
Answer customJournal(const CommandRequest& request, PrinterState& state) {
    const Fields fields = request.fields();
    if (fields.size() < 4 || fields[1] != "X") {
        return syntaxError();
    }
    const std::optional<DocumentKinds> kinds = documentKinds(fields[2], fields[3]);
    // The journal selection starts at field 4, after "X" and the two selection characters.
    const auto lines = kinds ? journalLines(state, fields, 4, *kinds) : std::nullopt;
    if (!lines) {
        return syntaxError();
    }
    // "j1" still has to pass the full selection check; the lines it selected are discarded and
    // only the printing is recorded.
    if (fields[0] == "j1") {
        state.reports.printed.push_back("journal");
        return Answer::ack();
    }
    return Answer::ackPlus(*lines);
}

// The ANAF file of one Z report, "JY;Z;nnnn".
Answer anafZ(const CommandRequest& request, PrinterState& state) {
    const Fields fields = request.fields();
    if (fields.size() < 3 || fields[1] != "Z" || !isDigits(fields[2])) {
        return syntaxError();
    }
    const int number = digitsValue(fields[2]);
    for (const ZReport& z : state.reports.zReports) {
        // The bytes stored when that Z was taken are sent back unchanged, so later state changes
        // do not alter them.
        if (z.number == number) {
            return Answer::blob(z.anafFile);
        }
    }
    // An unknown Z number is reported in the first status byte, not as a syntax error.
    return Answer::ack(kInsufficientConditions, WireFormat::kStatusOk);
}

// The ANAF summary over "Jy;Z;first;last": one line per Z report with the
// size of its file.
Answer anafSummary(const CommandRequest& request, PrinterState& state) {
    const Fields fields = request.fields();
    int first = 0;
    int last = 0;
    // Unlike the fiscal-memory reports, a reversed range is rejected here.
    if (fields.size() < 2 || fields[1] != "Z" || !zRange(fields, 2, first, last) || first > last) {
        return syntaxError();
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Centralizator serie=\"" +
                      state.reports.serialNumber + "\" de_la=\"" +
                      counter(static_cast<unsigned long>(first), 4) + "\" pana_la=\"" +
                      counter(static_cast<unsigned long>(last), 4) + "\">\n";
    bool any = false;
    for (const ZReport& z : state.reports.zReports) {
        if (z.number >= first && z.number <= last) {
            any = true;
            xml += "<Z numar=\"" + counter(static_cast<unsigned long>(z.number), 4) + "\" data=\"" +
                   z.date + "\" total=\"" + amount(z.day.sales) + "\"/>\n";
        }
    }
    // A range that holds no Z report gets no file at all.
    if (!any) {
        return Answer::ack(kInsufficientConditions, WireFormat::kStatusOk);
    }
    xml += "</Centralizator>\n";
    return Answer::blob(WireFormat::toBytes(xml));
}

void installReads(PrinterEmulator& printer) {
    printer.on(0x6E, dailyRegisters);
    printer.on(0x6F, operatorRegisters);
    printer.on(0x5A, zNumberFromDate);
    printer.on(0x20, status);
    printer.on(0x72, currentReceipt);
    printer.on(0x62, [](const CommandRequest&, PrinterState& state) {
        Fields rates;
        // One amount for each configured VAT rate, in the order of vatRates.
        for (double rate : state.reports.vatRates) {
            rates.push_back(amount(rate));
        }
        return Answer::fields(rates);
    });
    printer.on(0x6D, [](const CommandRequest&, PrinterState& state) {
        const DailyTotals day = today(state);
        Fields totals;
        // The day's totals for the six classes A to F, in that order, with 0.00 for an unused
        // class.
        for (char vatClass = 'A'; vatClass <= 'F'; ++vatClass) {
            totals.push_back(amount(at(day.vatTotals, vatClass)));
        }
        return Answer::fields(totals);
    });
    printer.on(0x71, [](const CommandRequest&, PrinterState& state) {
        // The last document number, padded to six digits, and the count of closed fiscal receipts
        // since start, which no Z resets.
        return Answer::fields({counter(state.receipt.lastDocumentNumber, 6),
                               std::to_string(state.receipt.fiscalReceipts)});
    });
    printer.on(0x73, [](const CommandRequest&, PrinterState& state) {
        // Before the first Z: no date, number 0. The third field is the number
        // of fiscal receipts the last Z closed.
        const auto& zs = state.reports.zReports;
        return Answer::fields({zs.empty() ? "000000" : zs.back().date + " " + zs.back().time,
                               counter(static_cast<unsigned long>(state.reports.lastZNumber()), 4),
                               std::to_string(zs.empty() ? 0 : zs.back().day.fiscalReceipts)});
    });
    printer.on(0x6A, [](const CommandRequest& request, PrinterState& state) {
        const std::string text = request.text();
        // Only operators 1 to 20 are accepted. The answer echoes the number exactly as sent, so
        // "07" stays "07".
        if (!isDigits(text) || digitsValue(text) < 1 || digitsValue(text) > kOperators) {
            return syntaxError();
        }
        const int number = digitsValue(text);
        const auto password = state.receipt.operatorPasswords.find(number);
        return Answer::fields(
            {text, operatorName(state, number),
             password == state.receipt.operatorPasswords.end() ? "" : password->second});
    });
    printer.on(0x69, [](const CommandRequest& request, PrinterState& state) {
        const Fields fields = request.fields();
        // Only the header table "H" is readable, and its line is chosen by one character.
        if (fields.size() < 2 || fields[0] != "H" || fields[1].size() != 1) {
            return syntaxError();
        }
        const auto line = state.reports.headerLines.find(fields[1][0]);
        return Answer::fields(
            {"H", fields[1], line == state.reports.headerLines.end() ? "" : line->second});
    });
    printer.on(0x61, [](const CommandRequest&, PrinterState& state) {
        return Answer::fields({state.reports.vatNumber, state.reports.fiscalCode,
                               state.reports.vatPayer ? "1" : "0"});
    });
    printer.on(0x60, [](const CommandRequest&, PrinterState& state) {
        return Answer::fields({state.reports.serialNumber});
    });
    printer.on(0x21, [](const CommandRequest&, PrinterState& state) {
        return Answer::fields({state.reports.version});
    });
}

void installReports(PrinterEmulator& printer) {
    // Command '|' without data has no function to run.
    printer.on(0x7C, [](const CommandRequest&, PrinterState&) { return syntaxError(); });
    printer.on(0x7C, "X", [](const CommandRequest&, PrinterState& state) {
        return dailyReport("X", state, "");
    });
    printer.on(0x7C, "Z", [](const CommandRequest&, PrinterState& state) {
        return dailyReport("Z", state, "");
    });
    // Both options are read from the first field, and both carry the "detailed" name into what is
    // printed.
    printer.on(0x7F, [](const CommandRequest& request, PrinterState& state) {
        return dailyReport(request.firstField(), state, "detailed");
    });
    // The department report: a Z zeroes department registers this printer
    // does not keep apart, so it prints and nothing else.
    printer.on(0x76, [](const CommandRequest& request, PrinterState& state) {
        const std::string option = request.text();
        if (option != "X" && option != "Z") {
            return syntaxError();
        }
        state.reports.printed.push_back("department " + option);
        return Answer::ack();
    });
    printer.on(0x22, [](const CommandRequest&, PrinterState& state) {
        state.reports.printed.push_back("diagnostics");
        return Answer::ack();
    });
    printer.on(0x77, [](const CommandRequest&, PrinterState& state) {
        state.reports.printed.push_back("special events");
        return Answer::ack();
    });
    // Commands 0x78 to 0x7B cover the four combinations: detailed or brief, and by Z number or by
    // date.
    printer.on(0x78, [](const CommandRequest& r, PrinterState& s) {
        return fiscalMemoryReport(r, s, true, false);
    });
    printer.on(0x79, [](const CommandRequest& r, PrinterState& s) {
        return fiscalMemoryReport(r, s, false, false);
    });
    printer.on(0x7A, [](const CommandRequest& r, PrinterState& s) {
        return fiscalMemoryReport(r, s, true, true);
    });
    printer.on(0x7B, [](const CommandRequest& r, PrinterState& s) {
        return fiscalMemoryReport(r, s, false, true);
    });
    // Every Z report taken so far is read back, one summary line each, in the order of the list.
    printer.on(0x75, [](const CommandRequest&, PrinterState& state) {
        std::vector<std::string> lines;
        for (const ZReport& z : state.reports.zReports) {
            lines.push_back(zLine(z));
        }
        return Answer::ackPlus(lines);
    });
    printer.on(0x7C, "J0", readJournal);
    printer.on(0x7C, "j0", customJournal);
    printer.on(0x7C, "j1", customJournal);
    printer.on(0x7C, "JY", anafZ);
    printer.on(0x7C, "Jy", anafSummary);
}

}  // namespace

void installReportCommands(PrinterEmulator& printer) {
    installReads(printer);
    installReports(printer);
}

}  // namespace emulator
