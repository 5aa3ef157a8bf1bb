// The printer's receipt life. Where the printer's exact behaviour is not
// known, the choices made here are marked "Emulator choice".

#include "emulator/ReceiptCommands.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/PrinterEmulator.h"

namespace emulator {

namespace {

using Open = ReceiptState::Open;

// Status bytes of the refusals.
constexpr unsigned char kOk = 0x30;
constexpr unsigned char kSte1FiscalOpen = 0x34;
constexpr unsigned char kSte1PaymentResidue = 0x35;
constexpr unsigned char kSte1NonFiscalOpen = 0x36;
constexpr unsigned char kSte1PaymentRegistered = 0x37;
constexpr unsigned char kSte1IncorrectPassword = 0x39;
constexpr unsigned char kSte2IllegalCommand = 0x32;
constexpr unsigned char kSte2SyntaxError = 0x34;
constexpr unsigned char kSte2NotForCorrection = 0x37;
constexpr unsigned char kSte2InsufficientOnHand = 0x38;
constexpr unsigned char kSte2NoAccess = 0x3A;

constexpr int kFirstOperator = 1;
constexpr int kLastOperator = 30;
constexpr unsigned char kDepartmentBase = 0x80;
constexpr char kCash = '0';
constexpr double kCent = 0.005;  // amounts closer than this are equal

// Refusals of a command that is not allowed in the receipt's present state: the first status byte
// stays kOk and only the second names the fault.
Answer illegal() {
    return Answer::ack(kOk, kSte2IllegalCommand);
}
// Refusals of a malformed field; the receipt is left untouched.
Answer syntaxError() {
    return Answer::ack(kOk, kSte2SyntaxError);
}

// Rounds to cents, half away from zero: 0.125 gives 12.5 cents, which rounds to 13, so 0.13. Each
// amount is rounded this way after each sum so that errors cannot pile up.
double round2(double value) {
    return std::round(value * 100) / 100;
}

// Always two decimals. Adding 0.0 turns a negative zero (for example from rounding -0.004) into
// positive zero, so "-0.00" is never printed.
std::string amountText(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, round2(value) + 0.0,
                                      std::chars_format::fixed, 2);
    return std::string(buffer, result.ptr);
}

// Strips blanks only, not tabs or other white space.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return text;
}

// A number field as the library writes it: nothing but the number, blanks aside.
std::optional<double> number(std::string_view text) {
    // An empty or all-blank field, trailing text such as "12x", and infinities or NaN are all
    // refused. std::from_chars takes no leading '+'.
    text = trimmed(text);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A quantity may be a fraction ("1/3"), as the fractional-quantity sale writes it.
std::optional<double> quantityOrNumber(std::string_view text) {
    // "1/3" gives about 0.333. A zero or unreadable side refuses the whole quantity. Text without
    // a slash is an ordinary number.
    const std::size_t slash = text.find('/');
    if (slash == std::string_view::npos) {
        return number(text);
    }
    const std::optional<double> numerator = number(text.substr(0, slash));
    const std::optional<double> denominator = number(text.substr(slash + 1));
    if (!numerator || !denominator || *denominator == 0) {
        return std::nullopt;
    }
    return *numerator / *denominator;
}

bool isVatClass(char c) {
    return c >= 'A' && c <= 'F';
}

// --- receipt state checks ------------------------------------------------

// A command that needs the open fiscal receipt; with `beforePayment`, one
// that changes its amount and so cannot follow a payment.
std::optional<Answer> refuseUnlessFiscal(const ReceiptState& receipt, bool beforePayment) {
    // Refusal order: no receipt, then the wrong kind of receipt, then (when asked) a payment
    // already made.
    switch (receipt.open) {
        case Open::None:
            return illegal();
        case Open::NonFiscal:
            return Answer::ack(kSte1NonFiscalOpen, kSte2IllegalCommand);
        case Open::Fiscal:
            break;
    }
    // Any payment above zero locks the amount. Subtotal and payment pass false so that they still
    // work after a payment.
    if (beforePayment && receipt.paid > 0) {
        return Answer::ack(kSte1PaymentRegistered, kSte2IllegalCommand);
    }
    return std::nullopt;
}

std::optional<Answer> refuseUnlessNoReceipt(const ReceiptState& receipt) {
    switch (receipt.open) {
        case Open::Fiscal:
            return Answer::ack(kSte1FiscalOpen, kSte2IllegalCommand);
        case Open::NonFiscal:
            return Answer::ack(kSte1NonFiscalOpen, kSte2IllegalCommand);
        case Open::None:
            break;
    }
    return std::nullopt;
}

// "operator;[password;]": returns the fields after them, or a refusal.
struct OperatorFields {
    int number = 0;
    std::vector<std::string> rest;
    std::optional<Answer> refusal;
};

OperatorFields checkOperator(const ReceiptState& receipt, const std::vector<std::string>& fields) {
    OperatorFields result;
    const std::optional<double> number =
        fields.empty() ? std::nullopt : emulator::number(fields[0]);
    // The number must be a whole number from 1 to 30. "1.5", "0" and a missing field are syntax
    // errors.
    if (!number || *number != std::trunc(*number) || *number < kFirstOperator ||
        *number > kLastOperator) {
        result.refusal = syntaxError();
        return result;
    }
    result.number = static_cast<int>(*number);
    std::size_t next = 1;
    // The library pads a password to four characters; the option codes
    // that may follow are one character long.
    std::optional<std::string> password;
    // A second field shorter than four characters is not a password. It stays in `rest` as the
    // first option field.
    if (fields.size() > 1 && fields[1].size() >= 4) {
        password = std::string(trimmed(fields[1]));
        next = 2;
    }
    const auto known = receipt.operatorPasswords.find(result.number);
    // When no password was given, the empty optional compares unequal to the stored one. An
    // operator with a known non-empty password is then refused. An operator without a stored
    // password passes whatever is sent.
    if (known != receipt.operatorPasswords.end() && !known->second.empty() &&
        password != known->second) {
        result.refusal = Answer::ack(kSte1IncorrectPassword, kSte2NoAccess);
        return result;
    }
    // `next` is 1 or 2, so `rest` begins right after the password, or right after the operator
    // when there is none.
    result.rest.assign(fields.begin() + static_cast<std::ptrdiff_t>(next), fields.end());
    return result;
}

void openReceipt(ReceiptState& receipt, Open kind, int operatorNumber,
                 std::string customerFiscalCode = {}) {
    // Resets the per-receipt counters and the current journal entry. The running totals stay
    // untouched until closeFiscal adds this receipt to them.
    receipt.open = kind;
    receipt.current = JournalEntry{};
    receipt.current.kind =
        kind == Open::Fiscal ? JournalEntry::Kind::Fiscal : JournalEntry::Kind::NonFiscal;
    // One counter numbers fiscal and non-fiscal receipts alike. With lastDocumentNumber at 41, the
    // new receipt is number 42.
    receipt.current.number = ++receipt.lastDocumentNumber;
    receipt.current.operatorNumber = operatorNumber;
    receipt.current.customerFiscalCode = std::move(customerFiscalCode);
    receipt.paid = 0;
    receipt.sales = 0;
    receipt.stornos = 0;
    receipt.discounts = 0;
    receipt.surcharges = 0;
    receipt.saleLines = 0;
}

void finishReceipt(ReceiptState& receipt, JournalEntry::Kind kind) {
    receipt.current.kind = kind;
    // The total is taken before `open` is cleared, and a copy goes into the journal. `current`
    // stays as it is until the next openReceipt resets it.
    receipt.current.total = round2(receipt.subtotal());
    receipt.journal.push_back(receipt.current);
    receipt.open = Open::None;
}

void closeFiscal(ReceiptState& receipt) {
    // Only fiscal closings reach these totals. Cancel and the non-fiscal close call finishReceipt
    // directly, so they add nothing.
    for (const auto& [vatClass, amount] : receipt.current.vatTotals) {
        receipt.vatTotals[vatClass] = round2(receipt.vatTotals[vatClass] + amount);
    }
    for (const auto& [type, amount] : receipt.current.payments) {
        receipt.paymentTotals[type] = round2(receipt.paymentTotals[type] + amount);
    }
    // The drawer gains only the cash that was applied to the receipt. Change was already
    // subtracted in payment, so a 20.00 note on a 12.30 rest adds 12.30.
    receipt.cashInDrawer = round2(receipt.cashInDrawer + receipt.current.payments[kCash]);
    receipt.salesTotal = round2(receipt.salesTotal + receipt.sales);
    receipt.stornoTotal = round2(receipt.stornoTotal + receipt.stornos);
    receipt.discountTotal = round2(receipt.discountTotal + receipt.discounts);
    receipt.surchargeTotal = round2(receipt.surchargeTotal + receipt.surcharges);
    ++receipt.fiscalReceipts;
    finishReceipt(receipt, JournalEntry::Kind::Fiscal);
}

// --- sales ---------------------------------------------------------------

struct Sale {
    // One parsed sale line. A vatClass of 0 means none was named. `percent` and `value` are the
    // optional ',' and ':' adjustments; quantity is 1 unless a '*' field sets it.
    std::string name;
    char vatClass = 0;
    std::optional<int> department;
    double price = 0;
    double quantity = 1;
    std::optional<double> percent;
    std::optional<double> value;
};

// The amount fields after the price: *qty ,pct :val @named +cat &dep-or-VAT
// !short. Returns false on anything else.
bool readAdjustments(std::string_view field, Sale& sale) {
    std::size_t pos = 0;
    // Reads the number after a prefix: digits, '.', '-', '/' and blanks. It stops at the next
    // prefix character.
    const auto token = [&]() {
        const std::size_t from = pos;
        while (pos < field.size() &&
               std::string_view("0123456789.-/ ").find(field[pos]) != std::string_view::npos) {
            ++pos;
        }
        return field.substr(from, pos - from);
    };
    while (pos < field.size()) {
        const char prefix = field[pos++];
        if (prefix == '!') {
            return true;  // the short text runs to the end of the field
        }
        if (prefix == '&') {
            if (pos >= field.size()) {
                return false;
            }
            const auto byte = static_cast<unsigned char>(field[pos++]);
            // Bytes above the department base name a department: 0x83 gives department 3. The base
            // byte itself and non-letter bytes fall through to a refusal.
            if (byte > kDepartmentBase) {
                sale.department = byte - kDepartmentBase;
            } else if (isVatClass(static_cast<char>(byte))) {
                sale.vatClass = static_cast<char>(byte);
            } else {
                return false;
            }
            continue;
        }
        const std::string_view text = token();
        // Only a quantity may be a fraction. Every other prefix, '@' and '+' included, must be
        // followed by a plain number, or the whole sale is refused.
        const std::optional<double> value = prefix == '*' ? quantityOrNumber(text) : number(text);
        if (!value) {
            return false;
        }
        switch (prefix) {
            case '*':
                sale.quantity = *value;
                break;
            case ',':
                sale.percent = value;
                break;
            case ':':
                sale.value = value;
                break;
            case '@':  // Emulator choice: named discounts and categories
            case '+':  // are printed but change no amount.
                break;
            default:
                return false;
        }
    }
    return true;
}

// price followed by its adjustments.
bool readPriceField(std::string_view field, Sale& sale) {
    std::size_t end = 0;
    // The price is the leading run of digits, '.' and '-'. An empty run is refused because
    // number() rejects empty text. Everything after it goes to the adjustments.
    while (end < field.size() &&
           std::string_view("0123456789.-").find(field[end]) != std::string_view::npos) {
        ++end;
    }
    const std::optional<double> price = number(field.substr(0, end));
    if (!price) {
        return false;
    }
    sale.price = *price;
    return readAdjustments(field.substr(end), sale);
}

// The sale layouts of the command bytes '1', '<' and '=': name (with the
// unit after a grave accent), an optional VAT class (a blank when the
// department decides), then the price field and an optional long text.
std::optional<Sale> readSaleWithVat(const CommandRequest& request) {
    const std::vector<std::string> fields = request.fields();
    if (fields.size() < 2) {
        return std::nullopt;
    }
    const std::string& nameField = fields[0];
    // Emulator choice: the field has room for one grave accent, between the
    // name and the unit; a second one (a name or unit holding its own) is
    // refused as a syntax error, as the printer refuses such a sale.
    const std::size_t unitStart = nameField.find('`');
    // Only the first accent splits name from unit. The unit is dropped and only the name is kept.
    if (unitStart != std::string::npos && nameField.find('`', unitStart + 1) != std::string::npos) {
        return std::nullopt;
    }
    Sale sale;
    sale.name = std::string(trimmed(std::string_view(nameField).substr(0, unitStart)));
    std::size_t priceIndex = 1;
    // A one-character field that is a class letter or a blank is the VAT field, and the price
    // moves to the third field. Any other second field is taken as the price field itself.
    if (fields[1].size() == 1 && (isVatClass(fields[1][0]) || fields[1][0] == ' ')) {
        sale.vatClass = fields[1][0] == ' ' ? 0 : fields[1][0];
        priceIndex = 2;
    }
    if (fields.size() <= priceIndex || !readPriceField(fields[priceIndex], sale)) {
        return std::nullopt;
    }
    return sale;
}

// The layout of the command byte '4': name, the department byte, the price field.
std::optional<Sale> readSaleInDepartment(const CommandRequest& request) {
    const std::vector<std::string> fields = request.fields();
    // The department must be a single byte above the base, or the sale is a syntax error.
    if (fields.size() < 3 || fields[1].size() != 1) {
        return std::nullopt;
    }
    const auto byte = static_cast<unsigned char>(fields[1][0]);
    if (byte <= kDepartmentBase) {
        return std::nullopt;
    }
    Sale sale;
    sale.name = std::string(trimmed(fields[0]));
    sale.department = byte - kDepartmentBase;
    if (!readPriceField(fields[2], sale)) {
        return std::nullopt;
    }
    return sale;
}

char vatClassOf(const ReceiptState& receipt, const Sale& sale) {
    // Priority: an explicit class, then the class programmed for the department, then 'A'. A
    // department with no programmed class also falls to 'A'.
    if (sale.vatClass != 0) {
        return sale.vatClass;
    }
    if (sale.department) {
        const auto programmed = receipt.departmentVat.find(*sale.department);
        if (programmed != receipt.departmentVat.end()) {
            return programmed->second;
        }
    }
    return 'A';  // Emulator choice: the first class when nothing names one.
}

Answer registerSale(ReceiptState& receipt, const std::optional<Sale>& sale, bool storno) {
    // The receipt state is checked before the parse result, so a malformed sale with no receipt
    // open is answered as illegal, not as a syntax error.
    if (auto refusal = refuseUnlessFiscal(receipt, true)) {
        return *refusal;
    }
    // Emulator choice: a storno takes its price with or without the minus sign
    // the receipt side gives it (a storno's price is held negative there).
    if (!sale || sale->quantity <= 0 || (!storno && sale->price < 0)) {
        return syntaxError();
    }
    const double price = storno ? std::fabs(sale->price) : sale->price;
    // Example: price 2.50, quantity 3 and ",-10" give base 7.50, adjustment -0.75 and amount 6.75.
    // Sales grows by the base 7.50, and the -0.75 goes to discounts.
    const double base = round2(price * sale->quantity);
    double adjustment = sale->percent ? round2(base * *sale->percent / 100) : 0;
    adjustment += sale->value.value_or(0);
    const double amount = round2(base + adjustment);
    if (amount < 0) {
        return syntaxError();
    }
    const char vatClass = vatClassOf(receipt, *sale);
    // operator[] creates a zero group for a class not yet sold. A storno in such a class then
    // exceeds the group and is refused.
    double& group = receipt.current.vatTotals[vatClass];
    if (storno) {
        // Emulator choice: a storno takes back at most what this receipt sold
        // in the same VAT class.
        if (amount > group + kCent) {
            return Answer::ack(kOk, kSte2NotForCorrection);
        }
        // A storno lowers the group and adds to stornos. It leaves `sales` and `saleLines` as they
        // were.
        group = round2(group - amount);
        receipt.stornos = round2(receipt.stornos + amount);
    } else {
        group = round2(group + amount);
        receipt.sales = round2(receipt.sales + base);
        ++receipt.saleLines;
    }
    (adjustment < 0 ? receipt.discounts : receipt.surcharges) += adjustment;
    receipt.current.lines.push_back((storno ? "STORNO " : "") + sale->name + " " +
                                    amountText(storno ? -amount : amount) + " " + vatClass);
    return Answer::ack();
}

// '2': [sign] five-digit article number, then the amount fields.
Answer sellFromDatabase(const CommandRequest& request, ReceiptState& receipt) {
    // The raw bytes are read as text so that a sign byte and the fixed five-digit article field
    // can be taken by position.
    std::string_view data(reinterpret_cast<const char*>(request.data.data()), request.data.size());
    bool storno = false;
    // Emulator choice: a leading '-' sign takes the article back, any other
    // sign sells it.
    if (!data.empty() && (data.front() < '0' || data.front() > '9')) {
        storno = data.front() == '-';
        data.remove_prefix(1);
    }
    // number() trims blanks, so " 0012" is also read as article 12. Fewer than five bytes, or a
    // bad adjustment, go through registerSale with no sale. That keeps the refusal order: receipt
    // state first, then syntax error.
    const std::optional<double> plu = data.size() >= 5 ? number(data.substr(0, 5)) : std::nullopt;
    Sale sale;
    if (!plu || !readAdjustments(data.substr(5), sale)) {
        return registerSale(receipt, std::nullopt, storno);
    }
    const auto article = receipt.plus.find(static_cast<int>(*plu));
    if (article == receipt.plus.end()) {
        // An unknown article is refused for the receipt state first, and only then as illegal.
        if (auto refusal = refuseUnlessFiscal(receipt, true)) {
            return *refusal;
        }
        return illegal();
    }
    sale.name = article->second.name;
    sale.price = article->second.price;
    // The article's class replaces any '&' class read from the fields. Quantity and adjustments
    // from the fields are kept.
    sale.vatClass = article->second.vatClass;
    return registerSale(receipt, sale, storno);
}

// Spreads a discount (negative) or addition over the receipt: on one VAT
// class when given, else over the classes in proportion to their amounts
// (Emulator choice), the rounding rest on the last class.
bool applyAdjustment(ReceiptState& receipt, double amount, char vatClass) {
    auto& groups = receipt.current.vatTotals;
    // Taken before any group changes, so every share uses the same denominator.
    const double subtotal = receipt.subtotal();
    if (vatClass != 0) {
        // A single-class discount may not drive that class below zero. A class not on the receipt
        // is created by operator[] at zero.
        if (groups[vatClass] + amount < -kCent) {
            return false;
        }
        groups[vatClass] = round2(groups[vatClass] + amount);
    } else {
        // A receipt worth nothing cannot take a proportional share, and a discount may not exceed
        // the whole subtotal.
        if (subtotal <= kCent || subtotal + amount < -kCent) {
            return false;
        }
        double left = amount;
        std::size_t remaining = groups.size();
        for (auto& [group, value] : groups) {
            // Example: A 10.00, B 20.00 and a discount of -3.00. A gets round2(-3 × 10 / 30) =
            // -1.00, leaving -2.00. The last group, B, takes that rest, so the totals end at 9.00
            // and 18.00 with no cent lost.
            const double share = --remaining == 0 ? left : round2(amount * value / subtotal);
            value = round2(value + share);
            left = round2(left - share);
        }
    }
    (amount < 0 ? receipt.discounts : receipt.surcharges) += amount;
    receipt.current.lines.push_back((amount < 0 ? "DISCOUNT " : "ADAOS ") + amountText(amount));
    return true;
}

// The ':' value and ',' percent of a discount or subtotal command.
struct Adjustment {
    std::optional<double> value;
    std::optional<double> percent;
    bool ok = true;
};

Adjustment readValueAndPercent(std::string_view data) {
    Adjustment result;
    // Each prefix is looked up once, at its first occurrence in the whole text. Its number runs to
    // the next ':', ',' or ';'.
    for (const char prefix : {':', ','}) {
        const std::size_t at = data.find(prefix);
        if (at == std::string_view::npos) {
            continue;
        }
        std::size_t end = at + 1;
        while (end < data.size() && data[end] != ':' && data[end] != ',' && data[end] != ';') {
            ++end;
        }
        const std::optional<double> value = number(data.substr(at + 1, end - at - 1));
        // A prefix with an unreadable number marks the whole request bad, even when the other
        // prefix is fine.
        result.ok = result.ok && value.has_value();
        (prefix == ':' ? result.value : result.percent) = value;
    }
    return result;
}

std::optional<double> adjustmentAmount(const ReceiptState& receipt, const Adjustment& request) {
    // When both are given, the fixed value wins over the percent. The percent is taken of the
    // subtotal as it stands: 10% of 45.00 is 4.50.
    if (request.value) {
        return *request.value;
    }
    if (request.percent) {
        return round2(receipt.subtotal() * *request.percent / 100);
    }
    return std::nullopt;
}

// '>': type;display then ':' value or ',' percent; answers the amount.
Answer discountOrAddition(const CommandRequest& request, ReceiptState& receipt) {
    if (auto refusal = refuseUnlessFiscal(receipt, true)) {
        return *refusal;
    }
    const std::string data = request.text();
    const std::size_t firstSeparator = data.find(';');
    // Only the text from the first ';' on is searched, so the type field before it cannot be
    // mistaken for a ':' or ',' prefix.
    const Adjustment adjustment = readValueAndPercent(
        firstSeparator == std::string::npos ? std::string_view()
                                            : std::string_view(data).substr(firstSeparator));
    const std::optional<double> amount = adjustmentAmount(receipt, adjustment);
    // A request without ':' or ',' names no amount and is a syntax error.
    if (!adjustment.ok || !amount) {
        return syntaxError();
    }
    if (!applyAdjustment(receipt, *amount, 0)) {
        return illegal();
    }
    return Answer::fields({amountText(*amount)});
}

// '3': printing;display with ':' value, ',' percent or ';' VAT class; answers
// the subtotal. Emulator choice: a last field that is a lone class letter is
// the VAT class the value goes to (the display codes are digits).
Answer subtotal(const CommandRequest& request, ReceiptState& receipt) {
    // A bare subtotal is answered even after a payment. Only a subtotal that also changes the
    // amount is checked again below, with beforePayment.
    if (auto refusal = refuseUnlessFiscal(receipt, false)) {
        return *refusal;
    }
    const std::vector<std::string> fields = request.fields();
    char vatClass = 0;
    // The VAT class is taken only from the last field, and only when there are two fields or more.
    if (fields.size() >= 2 && fields.back().size() == 1 && isVatClass(fields.back()[0])) {
        vatClass = fields.back()[0];
    }
    // Unlike the discount command, the whole text is searched for ':' and ','.
    const Adjustment adjustment = readValueAndPercent(request.text());
    if (!adjustment.ok) {
        return syntaxError();
    }
    if (const std::optional<double> amount = adjustmentAmount(receipt, adjustment)) {
        if (auto refusal = refuseUnlessFiscal(receipt, true)) {
            return *refusal;
        }
        if (!applyAdjustment(receipt, *amount, vatClass)) {
            return illegal();
        }
    }
    return Answer::fields({amountText(receipt.subtotal())});
}

// --- payment and closing ---------------------------------------------------

// '5': [type;]0;amount;1, the amount '"' (or empty) for the exact rest.
Answer payment(const CommandRequest& request, ReceiptState& receipt) {
    if (auto refusal = refuseUnlessFiscal(receipt, false)) {
        return *refusal;
    }
    const std::vector<std::string> fields = request.fields();
    // Three fields mean cash; four put a one-digit payment type first. Counted from the end, the
    // "0" marker comes third-last and "1" last.
    if (fields.size() < 3 || fields.size() > 4 || fields[fields.size() - 3] != "0" ||
        fields.back() != "1") {
        return syntaxError();
    }
    char type = kCash;
    if (fields.size() == 4) {
        if (fields[0].size() != 1 || fields[0][0] < '0' || fields[0][0] > '9') {
            return syntaxError();
        }
        type = fields[0][0];
    }
    const double rest = round2(receipt.subtotal() - receipt.paid);
    // A receipt with no sale cannot be paid, even when adjustments gave it a value. This is
    // checked before the rest.
    if (receipt.saleLines == 0) {
        return illegal();
    }
    // Nothing left to pay, for example after an exact earlier payment, refuses any further
    // payment.
    if (rest < kCent) {
        return Answer::ack(kSte1PaymentRegistered, kSte2IllegalCommand);
    }
    const std::string& amountField = fields[fields.size() - 2];
    double amount = rest;
    if (amountField != "\"" && !amountField.empty()) {
        const std::optional<double> given = number(amountField);
        if (!given || *given <= 0) {
            return syntaxError();
        }
        amount = round2(*given);
    }
    // Example: rest 12.30 and cash 20.00 give change 7.70, and only 12.30 is counted as paid. The
    // same overpayment by any other type is illegal.
    if (amount > rest + kCent) {
        // Emulator choice: only cash gives change.
        if (type != kCash) {
            return illegal();
        }
        receipt.current.change = round2(amount - rest);
        amount = rest;
    }
    // Payments accumulate, so several partial payments of mixed types may settle one receipt.
    receipt.paid = round2(receipt.paid + amount);
    receipt.current.payments[type] = round2(receipt.current.payments[type] + amount);
    return Answer::ack();
}

Answer closeReceipt(ReceiptState& receipt) {
    if (auto refusal = refuseUnlessFiscal(receipt, false)) {
        return *refusal;
    }
    if (receipt.saleLines == 0) {
        return illegal();
    }
    // A short fall of under half a cent counts as fully paid.
    if (receipt.paid + kCent < receipt.subtotal()) {
        return Answer::ack(kSte1PaymentResidue, kSte2IllegalCommand);
    }
    closeFiscal(receipt);
    return Answer::ack();
}

Answer cashPayClose(ReceiptState& receipt) {
    if (auto refusal = refuseUnlessFiscal(receipt, false)) {
        return *refusal;
    }
    if (receipt.saleLines == 0) {
        return illegal();
    }
    const double rest = round2(receipt.subtotal() - receipt.paid);
    // Whatever is still owed is paid in cash. When nothing is owed, the receipt closes without an
    // added payment.
    if (rest > 0) {
        receipt.paid = round2(receipt.paid + rest);
        receipt.current.payments[kCash] = round2(receipt.current.payments[kCash] + rest);
    }
    closeFiscal(receipt);
    return Answer::ack();
}

// Emulator choice: cancel ends either kind of receipt, payments or not; a
// cancelled receipt adds nothing to the totals or the drawer.
Answer cancelReceipt(ReceiptState& receipt) {
    if (receipt.open == Open::None) {
        return illegal();
    }
    // The journal keeps the cancelled entry with its total, but closeFiscal is never called, so no
    // running total changes.
    ++receipt.cancelledReceipts;
    finishReceipt(receipt, JournalEntry::Kind::Cancelled);
    return Answer::ack();
}

// --- opening ---------------------------------------------------------------

// '0': operator;[password;][type;] for a fiscal receipt, or
// operator;[password;]0;0;[type;]fiscal code;six texts for a customer's one.
Answer openFiscal(const CommandRequest& request, ReceiptState& receipt) {
    if (auto refusal = refuseUnlessNoReceipt(receipt)) {
        return *refusal;
    }
    OperatorFields op = checkOperator(receipt, request.fields());
    if (op.refusal) {
        return *op.refusal;
    }
    std::string fiscalCode;
    // The customer form is recognised by "0;0" right after the operator. A one-character field
    // that follows is the print type. The next field is the fiscal code, and any further text
    // fields are not read.
    if (op.rest.size() >= 2 && op.rest[0] == "0" && op.rest[1] == "0") {
        std::size_t next = 2;
        if (next < op.rest.size() && op.rest[next].size() == 1) {
            ++next;  // the print type
        }
        if (next < op.rest.size()) {
            fiscalCode = std::string(trimmed(op.rest[next]));
        }
    } else if (op.rest.size() > 1) {
        return syntaxError();
    }
    openReceipt(receipt, Open::Fiscal, op.number, std::move(fiscalCode));
    return Answer::ack();
}

// '.': operator;[password;]0;[type]
Answer openNonFiscal(const CommandRequest& request, ReceiptState& receipt) {
    if (auto refusal = refuseUnlessNoReceipt(receipt)) {
        return *refusal;
    }
    OperatorFields op = checkOperator(receipt, request.fields());
    if (op.refusal) {
        return *op.refusal;
    }
    // The "0" field is required; a type after it is accepted without a check.
    if (op.rest.empty() || op.rest[0] != "0") {
        return syntaxError();
    }
    openReceipt(receipt, Open::NonFiscal, op.number);
    return Answer::ack();
}

Answer closeNonFiscal(ReceiptState& receipt) {
    // Ends only a non-fiscal receipt. An open fiscal receipt gets the fiscal-open refusal; no
    // receipt at all gets illegal.
    if (receipt.open != Open::NonFiscal) {
        return receipt.open == Open::Fiscal ? Answer::ack(kSte1FiscalOpen, kSte2IllegalCommand)
                                            : illegal();
    }
    ++receipt.nonFiscalReceipts;
    finishReceipt(receipt, JournalEntry::Kind::NonFiscal);
    return Answer::ack();
}

// --- printing on the receipt and around it -------------------------------

Answer printText(const CommandRequest& request, ReceiptState& receipt) {
    if (receipt.open == Open::None) {
        return illegal();
    }
    // Text goes onto either kind of open receipt, without any blanks at its ends.
    receipt.current.lines.emplace_back(trimmed(request.text()));
    return Answer::ack();
}

// 'Q': P;type;length;code. Emulator choice: bar codes go on an open receipt
// only, and a whole length must match the code.
Answer printBarcode(const CommandRequest& request, ReceiptState& receipt) {
    if (receipt.open == Open::None) {
        return illegal();
    }
    const std::vector<std::string> fields = request.fields();
    if (fields.size() < 3 || fields[0] != "P" || fields[1].empty()) {
        return syntaxError();
    }
    const std::optional<double> length = number(fields[2]);
    const std::string code = fields.size() > 3 ? std::string(trimmed(fields[3])) : std::string();
    // A fractional length skips the size check. A whole one must equal the trimmed code's length,
    // so "5" with "12345" passes.
    if (!length || (*length == std::trunc(*length) && code.size() != *length)) {
        return syntaxError();
    }
    receipt.current.lines.push_back("BARCODE " + fields[1] + " " + code);
    return Answer::ack();
}

// Emulator choice: one duplicate of the last closed fiscal receipt, never
// while a receipt is open.
Answer printDuplicate(ReceiptState& receipt) {
    if (auto refusal = refuseUnlessNoReceipt(receipt)) {
        return *refusal;
    }
    // Searches newest first, so cancelled, non-fiscal and cash slips after the last fiscal receipt
    // are stepped over.
    for (auto entry = receipt.journal.rbegin(); entry != receipt.journal.rend(); ++entry) {
        if (entry->kind == JournalEntry::Kind::Fiscal) {
            // Each fiscal receipt allows one duplicate; a second request, or none found, is
            // illegal.
            if (entry->duplicates > 0) {
                return illegal();
            }
            ++entry->duplicates;
            return Answer::ack();
        }
    }
    return illegal();
}

// ';': operator;[password;]0;amount[@text]; a negative amount takes cash out.
Answer cashInOut(const CommandRequest& request, ReceiptState& receipt) {
    if (auto refusal = refuseUnlessNoReceipt(receipt)) {
        return *refusal;
    }
    OperatorFields op = checkOperator(receipt, request.fields());
    if (op.refusal) {
        return *op.refusal;
    }
    // After the operator there must be exactly the "0" marker and the amount field.
    if (op.rest.size() != 2 || op.rest[0] != "0") {
        return syntaxError();
    }
    const std::string& amountField = op.rest[1];
    const std::optional<double> amount = number(amountField.substr(0, amountField.find('@')));
    if (!amount) {
        return syntaxError();
    }
    const double value = round2(*amount);
    // Example: with 50.00 in the drawer, -60.00 is refused and -20.00 leaves 30.00. Paying in has
    // no limit.
    if (value < 0 && -value > receipt.cashInDrawer + kCent) {
        return Answer::ack(kOk, kSte2InsufficientOnHand);
    }
    receipt.cashInDrawer = round2(receipt.cashInDrawer + value);
    (value < 0 ? receipt.cashPaidOut : receipt.cashReceived) += std::fabs(value);
    // The slip takes no document number from lastDocumentNumber, so cash movements do not advance
    // the receipt numbering.
    JournalEntry slip;
    slip.kind = value < 0 ? JournalEntry::Kind::CashOut : JournalEntry::Kind::CashIn;
    slip.operatorNumber = op.number;
    slip.total = std::fabs(value);
    if (const std::size_t at = amountField.find('@'); at != std::string::npos) {
        slip.lines.emplace_back(trimmed(amountField.substr(at + 1)));
    }
    receipt.journal.push_back(std::move(slip));
    return Answer::ack();
}

PrinterEmulator::Handler onReceipt(Answer (*handler)(ReceiptState&)) {
    // Adapts a handler that needs only the receipt state. The function pointer is captured by
    // value, and the request is ignored.
    return [handler](const CommandRequest&, PrinterState& state) { return handler(state.receipt); };
}

PrinterEmulator::Handler onReceipt(Answer (*handler)(const CommandRequest&, ReceiptState&)) {
    // Same adaptation for handlers that also read the request fields.
    return [handler](const CommandRequest& request, PrinterState& state) {
        return handler(request, state.receipt);
    };
}

Answer sellWithVat(const CommandRequest& request, ReceiptState& receipt) {
    return registerSale(receipt, readSaleWithVat(request), false);
}

Answer stornoWithVat(const CommandRequest& request, ReceiptState& receipt) {
    return registerSale(receipt, readSaleWithVat(request), true);
}

Answer sellInDepartment(const CommandRequest& request, ReceiptState& receipt) {
    return registerSale(receipt, readSaleInDepartment(request), false);
}

// Only counted, whether or not a receipt is open.
Answer openDrawer(ReceiptState& receipt) {
    ++receipt.drawerOpenings;
    return Answer::ack();
}

Answer feedPaper(ReceiptState& receipt) {
    ++receipt.paperFeeds;
    return Answer::ack();
}

}  // namespace

void installReceiptCommands(PrinterEmulator& printer) {
    // Each command byte is the ASCII code of the character named in its handler's comment, for
    // example 0x30 for '0' and 0x3B for ';'. Both 0x31 and 0x3D sell with the VAT layout, and 0x3C
    // uses that same layout as a storno.
    printer.on(0x30, onReceipt(openFiscal));
    printer.on(0x2E, onReceipt(openNonFiscal));
    printer.on(0x31, onReceipt(sellWithVat));
    printer.on(0x3D, onReceipt(sellWithVat));
    printer.on(0x34, onReceipt(sellInDepartment));
    printer.on(0x32, onReceipt(sellFromDatabase));
    printer.on(0x3C, onReceipt(stornoWithVat));
    printer.on(0x3E, onReceipt(discountOrAddition));
    printer.on(0x33, onReceipt(subtotal));
    printer.on(0x35, onReceipt(payment));
    printer.on(0x38, onReceipt(closeReceipt));
    printer.on(0x36, onReceipt(cashPayClose));
    printer.on(0x2F, onReceipt(closeNonFiscal));
    printer.on(0x39, onReceipt(cancelReceipt));
    printer.on(0x37, onReceipt(printText));
    printer.on(0x51, onReceipt(printBarcode));
    printer.on(0x2A, onReceipt(openDrawer));
    printer.on(0x2B, onReceipt(feedPaper));
    printer.on(0x3A, onReceipt(printDuplicate));
    printer.on(0x3B, onReceipt(cashInOut));
}

}  // namespace emulator
