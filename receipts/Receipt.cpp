/*
 * Loads a receipt text from a file, from bytes or from a C string, turns each line into a printer
 * command, checks the commands and sends them to the fiscal device. The device's busy flag is held
 * throughout. LoadReceiptCommon clears all state, checks the printer status and runs the loader,
 * then fills the caller's error, last-command and info texts. Before the first opening command the
 * receipt counters are read. When an answer is lost, SettleFiscalReceipt can then tell a printed
 * receipt from a cancelled one by whether the total of fiscal receipts grew. In simulation a load
 * checks the commands but sends none.
 */
#include "receipts/Receipt.h"

#include "commands/CommandBuilder.h"
#include "commands/FiscalDevice.h"
#include "commands/StatusFlags.h"
#include "device/CFG.h"
#include "intake/PrintedReceiptNote.h"
#include "receipts/ComandaAdaosProcent.h"
#include "receipts/ComandaAdaosValoare.h"
#include "receipts/ComandaDiscount.h"
#include "receipts/ComandaDiscountProcent.h"
#include "receipts/ComandaDiscountValoare.h"
#include "receipts/RomanianUnicodeToAscii.h"
#include "receipts/TextHelpers.h"
#include "receipts/WidePath.h"
#include "receipts/eTipCodare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace {

constexpr const char* kBusy = "Bonul nu a putut fi procesat! Alta operatiune rula in paralel";
constexpr const char* kCannotOpen = "Nu se poate deschide fisierul!\r\n";
constexpr const char* kNoValidCommands = "Nu s-au gasit comenzi valide!\r\n";
constexpr const char* kForbiddenCharacter =
    "Text cu caracter nepermis (';', '`' in denumirea sau unitatea articolului, caracter de "
    "control sau caracter peste 0xFF)";
constexpr const char* kNoCommunication =
    "Nu exista comunicare cu casa de marcat. Nu s-a putut face anularea bonului!\r\n";
// Put in front of the device's error text when the counters cannot be read before opening.
constexpr const char* kCountersUnread =
    "Contoarele de bonuri ale casei nu au putut fi citite; bonul nu a fost trimis.\r\n";

// Printer states in which no receipt is started, in the order they are
// checked: the first one set names the fault.
struct FatalStatus {
    // Index of a status bit, as read by statusFlag.
    std::size_t flag;
    const char* text;
};
// Flag 9 (blocking after 24 hours) is listed last, so any other fault set together with it is the
// one reported.
constexpr std::array<FatalStatus, 11> kFatalStatus{{
    {0, "FM Read only"},
    {2, "Printer not ready or overheated."},
    {6, "Date and time hardware error."},
    {7, "Printer not ready or no paper."},
    {8, "Reports registers overflow."},
    {19, "EJ full."},
    {20, "No FM module."},
    {21, "FM error."},
    {22, "FM full."},
    {36, "Wrong SD card."},
    {9, "Blocking after 24 hours."},
}};
// Status bit that is set while a fiscal receipt is open on the printer.
constexpr std::size_t kFiscalReceiptOpen = 15;

// The busy flag is given back on every way out, exceptions included.
class BusyHold {
  public:
    // Takes no flag itself: each use constructs it only after tryTakeBusy has succeeded.
    explicit BusyHold(FiscalDevice& device) : device_(device) {}
    ~BusyHold() { device_.releaseBusy(); }
    BusyHold(const BusyHold&) = delete;
    BusyHold& operator=(const BusyHold&) = delete;

  private:
    FiscalDevice& device_;
};

bool allOf(const std::vector<std::wstring>& texts, bool (*allowed)(std::wstring_view)) {
    return std::all_of(texts.begin(), texts.end(), allowed);
}

// A command passes only if every plain text passes isPrinterText and every name text passes
// isNameText; a command with no texts passes.
bool sendsOnlyPrinterText(const Comanda& command) {
    return allOf(command.texts(), CommandBuilder::isPrinterText) &&
           allOf(command.nameTexts(), CommandBuilder::isNameText);
}

// Rates in whole percent against the printer's rates in hundredths: compared
// in hundredths, so that a rate read as 8.999999 still matches 9.
bool sameRate(double rate, int percent) {
    // For example, 19.004 gives 1900 and matches 19, while 19.006 gives 1901 and matches nothing.
    return std::llround(rate * 100.0) == static_cast<long long>(percent) * 100;
}

}  // namespace

Receipt::Receipt(FiscalDevice& device)
    : device_(device), decoder_(device), validator_(errorText_, infoText_) {}

// Each public loader wraps its internal loader in a lambda, so LoadReceiptCommon handles busy,
// clearing and status around it.
bool Receipt::LoadReceiptFromFile(const wchar_t* path, std::string& error, std::string& ascii,
                                  std::string& hex, std::string& info) {
    return LoadReceiptCommon([this, path] { return InternalLoadReceiptFromFile(path); }, error,
                             ascii, hex, info);
}

bool Receipt::LoadReceiptFromBytes(const std::string& bytes, std::string& error, std::string& ascii,
                                   std::string& hex, std::string& info) {
    return LoadReceiptCommon([this, &bytes] { return InternalLoadReceiptFromBytes(bytes); }, error,
                             ascii, hex, info);
}

bool Receipt::LoadReceiptFromStream(const char* text, std::string& error, std::string& ascii,
                                    std::string& hex, std::string& info) {
    return LoadReceiptCommon([this, text] { return InternalLoadReceiptFromStream(text); }, error,
                             ascii, hex, info);
}

// When the device is busy, only error is set and nothing is cleared. On success only info is
// written, and error, ascii and hex are left as they were.
bool Receipt::LoadReceiptCommon(const Loader& loader, std::string& error, std::string& ascii,
                                std::string& hex, std::string& info) {
    if (!device_.tryTakeBusy()) {
        error = kBusy;
        return false;
    }
    BusyHold hold(device_);
    ClearAll();
    // The status read here fills status_, which AddCancelFiscalReceipt_BonPrecedent later checks
    // for a receipt left open.
    if (IFD85() && loader()) {
        info = previousReceiptNote_ + infoText_;
        return true;
    }
    error = trim(errorText_);
    ascii = lastCommandAscii_;
    hex = lastCommandHex_;
    // The note about a previously open receipt always comes before the other info.
    info = previousReceiptNote_ + infoText_;
    return false;
}

// Resets every per-receipt field, so no text, counters or settlement from an earlier receipt carry
// over.
void Receipt::ClearAll() {
    errorText_.clear();
    lastCommandAscii_.clear();
    lastCommandHex_.clear();
    infoText_.clear();
    previousReceiptNote_.clear();
    commands_.clear();
    lines_.clear();
    arguments_.clear();
    hasFiscalOperations_ = false;
    hasPayment_ = false;
    hasCustomerFiscalCode_ = false;
    vatRatesRead_ = false;
    status_ = StatusRes{};
    vatRates_ = VATratesRes{};
    countersBefore_.reset();
    settlement_ = Settlement{};
}

bool Receipt::IFD85() {
    if (CFG::IS_SIMULATION != 0) {
        return true;
    }
    status_ = StatusRes{};
    if (!device_.WaitForDeviceReady()) {
        errorText_ += device_.getExceptionString();
        return false;
    }
    if (!device_.IFD51(status_)) {
        GetError();
        return false;
    }
    for (const FatalStatus& fatal : kFatalStatus) {
        if (statusFlag(status_, fatal.flag) != 0) {
            errorText_ =
                std::string("Comanda nu va fi trimisa catre casa! Casa are o eroare fatala: ") +
                fatal.text;
            return false;
        }
    }
    return true;
}

// Replaces errorText_ with the device's text rather than appending to it.
void Receipt::GetError() {
    lastCommandAscii_ = device_.getLastCommandAscii();
    lastCommandHex_ = device_.getLastCommandHex();
    errorText_ = device_.getExceptionString();
}

void Receipt::GetExecutionError(const std::unique_ptr<Comanda>& command) {
    GetError();
    if (command != nullptr) {
        // For example "Command <id> failed:" followed by a line break, then the device text.
        errorText_.insert(0, "Command " + IDCommandaToString(command->id) + " failed:\r\n");
    }
}

bool Receipt::InternalLoadReceiptFromFile(const wchar_t* path) {
    std::string bytes;
    bool read = false;
    try {
        if (path != nullptr) {
            // A folder opens as a stream on this platform but cannot be read.
            const std::filesystem::path file = pathFromWide(path);
            std::ifstream stream(file, std::ios::binary);
            if (stream.is_open() && !std::filesystem::is_directory(file)) {
                bytes.assign(std::istreambuf_iterator<char>(stream),
                             std::istreambuf_iterator<char>());
                // Only bad() counts as failure, because reading to the end normally sets eof and
                // fail.
                read = !stream.bad();
            }
        }
    } catch (const std::exception&) {
        // A path that is no valid Unicode, or a file that cannot be read,
        // names no receipt.
        read = false;
    }
    if (!read) {
        errorText_ += kCannotOpen;
        return false;
    }
    return InternalLoadReceiptFromBytes(std::move(bytes));
}

bool Receipt::InternalLoadReceiptFromBytes(std::string bytes) {
    // An 8-bit receipt text ends at its first zero byte, as a text in memory
    // does. A UTF-16 text (told by its byte-order mark) has a zero byte in
    // nearly every character, so it is read whole.
    const auto startsWith = [&bytes](unsigned char first, unsigned char second) {
        return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == first &&
               static_cast<unsigned char>(bytes[1]) == second;
    };
    if (!startsWith(0xFF, 0xFE) && !startsWith(0xFE, 0xFF)) {
        // For example, the bytes "S,1", a zero byte and "junk" keep only "S,1".
        bytes.resize(std::char_traits<char>::length(bytes.c_str()));
    }
    return InternalLoadReceiptFromText(bytes);
}

bool Receipt::InternalLoadReceiptFromStream(const char* text) {
    // A null text reads as empty, which then fails with no lines.
    return InternalLoadReceiptFromText(text != nullptr ? text : "");
}

bool Receipt::InternalLoadReceiptFromText(const std::string& text) {
    // Romanian characters are folded to ASCII before splitting, so the commands see only the
    // folded text.
    const std::string folded = RomanianUnicodeToAscii::process_multibyte_string(text);
    lines_ = SplitLines(folded);
    if (lines_.empty()) {
        errorText_ += "Nu exista comenzi in fisier!\r\n";
        return false;
    }
    if (!LoadReceiptCommands() || !UpdateReceiptProperties()) {
        return false;
    }
    // Amounts are validated only when the list holds a fiscal operation.
    if (hasFiscalOperations_ && !validator_.ValidateReceiptAmmounts(commands_)) {
        return false;
    }
    // Simulation stops here, before the list is modified or anything is sent.
    if (CFG::IS_SIMULATION != 0) {
        infoText_.insert(0, "SIMULARE:\r\n");
        return true;
    }
    if (!ModifyReceiptCommandsList()) {
        return false;
    }
    try {
        if (!ExecuteAllCommands()) {
            return false;
        }
        // The numbers of the receipt just printed, for its answer and for
        // the record; a printer that stalls right after the close is asked
        // again later.
        if (countersBefore_ && settlement_.outcome != Outcome::Printed) {
            // countersBefore_ is set only once an opening command has been sent. A settlement
            // already marked Printed keeps the counters it has.
            settlement_.outcome = Outcome::Printed;
            settlement_.countersKnown = ReadCountersAfter(settlement_.after);
        }
        return true;
    } catch (const std::exception& e) {
        errorText_ += "Command execution exception: \r\n";
        errorText_ += e.what();
    } catch (...) {
        errorText_ += "Command execution unknown exception!\r\n";
    }
    return false;
}

// Splits at LF, trims each piece and drops empty ones. For "a\n" the loop yields "a", then an
// empty piece from start 2 that is dropped, then stops at start 3.
std::vector<std::string> Receipt::SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = trim(text.substr(start, end - start));
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        start = end + 1;
    }
    return lines;
}

bool Receipt::LoadReceiptCommands() {
    // Added up front so that any failure below carries it; errorText_ is shown only when the load
    // fails.
    errorText_ += kNoValidCommands;
    bool accepted = false;
    for (const std::string& line : lines_) {
        std::string copy = line;  // the splitter rewrites some lines in place
        const int kind = splitter_.GetCurrentCommandArguments(copy, arguments_, errorText_);
        // An unrecognised line stops the whole load, while a line that yields no arguments is
        // skipped.
        if (kind == UnrecognisedLine) {
            return false;
        }
        if (arguments_.empty()) {
            continue;
        }
        std::unique_ptr<Comanda> command = decoder_.DecodeCommand(kind, arguments_, errorText_);
        // Refused here, not when sent: by then the receipt is open and a
        // cancelled receipt would use up a number.
        if (command != nullptr && !sendsOnlyPrinterText(*command)) {
            errorText_ += kForbiddenCharacter;
            command.reset();
        }
        if (command == nullptr || !AddCommandToList(command)) {
            // The offending line is quoted after whatever error the decoder, the text check or the
            // list added.
            errorText_ += " [" + line + "].\r\n";
            return false;
        }
        accepted = true;
    }
    // False when no line produced a command.
    return accepted;
}

// A customer fiscal code command must come before every fiscal operation; for example, a sale
// followed by a fiscal code is refused.
bool Receipt::UpdateReceiptProperties() {
    hasFiscalOperations_ = false;
    hasPayment_ = false;
    hasCustomerFiscalCode_ = false;
    bool fiscalSeen = false;
    for (const auto& command : commands_) {
        switch (classify(command->id)) {
            case Operation::Neutral:
                break;
            case Operation::CustomerFiscalCode:
                if (fiscalSeen) {
                    errorText_ +=
                        "Comanda bon fiscal cu CUI este pozitionata incorect, dupa operatiuni "
                        "fiscale\r\n";
                    return false;
                }
                hasCustomerFiscalCode_ = true;
                break;
            case Operation::Fiscal:
                if (command->id == CMD_PLATA) {
                    hasPayment_ = true;
                }
                hasFiscalOperations_ = true;
                fiscalSeen = true;
                break;
        }
    }
    return true;
}

bool Receipt::ExecuteAllCommands() {
    for (auto& command : commands_) {
        // The device is waited for before every command, not only the first.
        if (!device_.WaitForDeviceReady()) {
            // Without it the receipt would fail with whatever text the
            // validation left, often none.
            GetError();
            OnExecutionError(command);
            // A failed step still counts as success when the settlement found the receipt printed.
            return settlement_.outcome == Outcome::Printed;
        }
        if (!BeforeOpening(*command)) {
            return false;
        }
        if (!command->ExecuteCommand()) {
            GetExecutionError(command);
            OnExecutionError(command);
            // A receipt whose answer was lost may still have been printed.
            return settlement_.outcome == Outcome::Printed;
        }
    }
    return true;
}

bool Receipt::BeforeOpening(const Comanda& command) {
    // Acts only on the first opening command, CMD_OPEN_RECEIPT or CMD_COD_FISCAL_BON, while no
    // counters are held yet.
    if (countersBefore_ || (command.id != CMD_OPEN_RECEIPT && command.id != CMD_COD_FISCAL_BON)) {
        return true;
    }
    // Without them a receipt whose end is lost could not be told printed
    // from cancelled, so it is not started.
    Counters counters;
    // The second wait leaves the device ready for the opening command that follows.
    if (!ReadCounters(counters) || !device_.WaitForDeviceReady()) {
        GetError();
        errorText_.insert(0, kCountersUnread);
        return false;
    }
    // A nonempty text from the hook refuses the receipt before it opens. countersBefore_ stays
    // unset in that case.
    if (startHook_) {
        const std::string refusal = startHook_(counters);
        if (!refusal.empty()) {
            errorText_ += refusal;
            return false;
        }
    }
    countersBefore_ = counters;
    return true;
}

bool Receipt::ReadCounters(Counters& counters) {
    LastAndTotalReceiptNumRes numbers{};
    if (!device_.IFD81(numbers)) {
        return false;
    }
    // The device gives the numbers as doubles; they are rounded to the nearest integer.
    counters.lastReceipt = std::llround(numbers.LastReceiptNum);
    counters.totalReceipts = std::llround(numbers.TotalReceiptCounter);
    return true;
}

// Adds the last Z report number. A failure after ReadCounters leaves counters partly filled and
// returns false.
bool Receipt::ReadCountersAfter(Counters& counters) {
    LastDailyReportInfoRes z{};
    if (!device_.WaitForDeviceReady() || !ReadCounters(counters) || !device_.WaitForDeviceReady() ||
        !device_.IFD84(z)) {
        return false;
    }
    counters.lastZ = std::llround(z.LastZReportNum);
    return true;
}

const char* Receipt::busyText() noexcept {
    return kBusy;
}

template <typename Read>
bool Receipt::ReadOnItsOwn(std::string& error, Read&& read) {
    if (!device_.tryTakeBusy()) {
        error = kBusy;
        return false;
    }
    BusyHold hold(device_);
    if (!read()) {
        error = device_.getExceptionString();
        return false;
    }
    return true;
}

bool Receipt::ReadSerialNumber(std::string& serial, std::string& error) {
    return ReadOnItsOwn(error, [&] {
        if (CFG::IS_SIMULATION != 0) {
            serial.clear();
            return true;
        }
        const char* text = nullptr;
        // A null serial text counts as a failed read.
        if (!device_.WaitForDeviceReady() || !device_.IFD25(text) || text == nullptr) {
            return false;
        }
        serial = text;
        return true;
    });
}

bool Receipt::ReadCountersNow(Counters& counters, std::string& error) {
    // Does not check simulation mode, unlike ReadSerialNumber.
    return ReadOnItsOwn(error, [&] { return ReadCountersAfter(counters); });
}

// current is true for the receipt this run opened, and false for one left open earlier. Any
// failing step gives Unknown, with the reason followed by the device's text.
Receipt::Settlement Receipt::SettleFiscalReceipt(const Counters& before, bool current) {
    Settlement result;
    const auto unknown = [&](const std::string& why) {
        result.outcome = Outcome::Unknown;
        result.error = why + device_.getExceptionString();
        return result;
    };
    if (!device_.WaitForDeviceReady()) {
        return unknown(kNoCommunication);
    }
    StatusRes status{};
    if (!device_.IFD51(status)) {
        return unknown(kNoCommunication);
    }
    bool cancelled = false;
    bool paidInCash = false;
    // With no receipt open, it goes straight to reading the counters.
    if (statusFlag(status, kFiscalReceiptOpen) != 0) {
        // The receipt left open by an earlier run follows the usual rule for
        // a previous receipt; the current one is cancelled, and closed in
        // cash only when the printer refuses to cancel it after a payment.
        CurrentReceiptInfoRes info{};
        bool paymentStarted = false;
        // For an earlier receipt, the payment state is read first; if payment has started, no
        // cancel is tried and it is closed in cash.
        if (!current) {
            if (!device_.WaitForDeviceReady() || !device_.IFD83(info)) {
                return unknown("ReadCurrentReceiptInfo a returnat eroare.\r\n");
            }
            paymentStarted = info.PaymentInitiated == '1';
        }
        if (!paymentStarted) {
            const std::unique_ptr<Comanda> cancel = current
                                                        ? CreateCancelFiscalReceipt_BonCurent()
                                                        : CreateCancelFiscalReceipt_BonPrecedent();
            cancelled =
                cancel != nullptr && device_.WaitForDeviceReady() && cancel->ExecuteCommand();
            // For the current receipt, the cancel is tried first, and the payment state is asked
            // only after the printer refuses it.
            if (!cancelled && current && device_.WaitForDeviceReady() && device_.IFD83(info)) {
                paymentStarted = info.PaymentInitiated == '1';
            }
        }
        if (!cancelled) {
            if (!paymentStarted) {
                return unknown("Anularea bonului a esuat!\r\n");
            }
            const std::unique_ptr<Comanda> close =
                current ? CreateCloseCashPayReceiptCommand()
                        : CreateCloseCashPayReceiptCommand_BonPrecedent();
            paidInCash =
                close != nullptr && device_.WaitForDeviceReady() && close->ExecuteCommand();
            if (!paidInCash) {
                return unknown("Inchiderea bonului cu plata cash a esuat!\r\n");
            }
        }
    }
    if (!ReadCountersAfter(result.after)) {
        return unknown(kNoCommunication);
    }
    // A cancelled receipt uses up a document number too: only the count of
    // fiscal receipts tells a close from a cancel.
    if (result.after.totalReceipts > before.totalReceipts) {
        result.outcome = Outcome::Printed;
        result.note =
            std::string(paidInCash ? PrintedReceiptNote::kRestPaidInCash
                                   : PrintedReceiptNote::kConfirmationLost) +
            " " + PrintedReceiptNote::numbers(result.after.lastReceipt, result.after.totalReceipts);
        return result;
    }
    result.outcome = Outcome::NotPrinted;
    // The cancel note is given only when this call cancelled the receipt.
    if (cancelled) {
        result.note = "Bonul a fost anulat!";
    }
    return result;
}

Receipt::Settlement Receipt::SettleLeftoverReceipt(const Counters& before) {
    // Takes the busy flag itself, so it must not be called while a load holds it; in simulation it
    // reports NotPrinted without touching the device.
    if (!device_.tryTakeBusy()) {
        Settlement busy;
        busy.error = kBusy;
        return busy;
    }
    BusyHold hold(device_);
    if (CFG::IS_SIMULATION != 0) {
        Settlement simulated;
        simulated.outcome = Outcome::NotPrinted;
        return simulated;
    }
    return SettleFiscalReceipt(before, false);
}

bool Receipt::AppendDiscountToSale(std::unique_ptr<Comanda>& discount) {
    // The discount applies to the last command already listed, which must be a ComandaDiscount
    // with a sale or subtotal id.
    auto* target =
        commands_.empty() ? nullptr : dynamic_cast<ComandaDiscount*>(commands_.back().get());
    if (target == nullptr || (target->id != CMD_VANZARE && target->id != CMD_SUBTOTAL)) {
        errorText_ += "Discount should be applied only on S or ST commands!\r\n";
        return false;
    }
    switch (discount->id) {
        case CMD_DISCOUNT_PROCENT:
            // A reference dynamic_cast throws std::bad_cast if the command's type does not match
            // its id.
            target->SetDiscount(dynamic_cast<ComandaDiscountProcent&>(*discount));
            return true;
        case CMD_DISCOUNT_VALOARE:
            target->SetDiscount(dynamic_cast<ComandaDiscountValoare&>(*discount));
            return true;
        case CMD_ADAOS_PROCENT:
            target->SetDiscount(dynamic_cast<ComandaAdaosProcent&>(*discount));
            return true;
        case CMD_ADAOS_VALOARE:
            target->SetDiscount(dynamic_cast<ComandaAdaosValoare&>(*discount));
            return true;
        default:
            errorText_ += "Internal error! Not a discount command!\r\n";
            return false;
    }
}

bool Receipt::AddCancelFiscalReceipt_BonPrecedent() {
    // Relies on status_ from IFD85; with no receipt open there is nothing to add.
    if (statusFlag(status_, kFiscalReceiptOpen) == 0) {
        return true;
    }
    if (!device_.WaitForDeviceReady()) {
        errorText_ += "Timeout la ReadCurrentReceiptInfo.\r\n";
        return false;
    }
    CurrentReceiptInfoRes current{};
    if (!device_.IFD83(current)) {
        errorText_ += "ReadCurrentReceiptInfo a returnat eroare.\r\n";
        return false;
    }
    std::unique_ptr<Comanda> command;
    // A started payment cannot be cancelled, so that receipt is closed in cash instead.
    if (current.PaymentInitiated == '1') {
        previousReceiptNote_ =
            "Exista un bon fiscal deschis anterior, cu o plata initializata. S-a adaugat comanda "
            "de inchidere a bonului precedent cu plata cash!\r\n";
        command = CreateCloseCashPayReceiptCommand_BonPrecedent();
    } else {
        previousReceiptNote_ =
            "Exista un bon fiscal deschis anterior. S-a adaugat comanda de anulare a bonului "
            "precedent!\r\n";
        command = CreateCancelFiscalReceipt_BonPrecedent();
    }
    if (command == nullptr) {
        return false;
    }
    // Put at the front so it runs before the commands of the new receipt.
    commands_.push_front(std::move(command));
    return true;
}

// Calls a CommandDecoder factory through a member pointer. A null result sets nullText and an
// exception sets exceptionText, replacing or appending by mode; the four callers here all append.
std::unique_ptr<Comanda> Receipt::CreateInternalCommand(const InternalCommand& kind) {
    const char* failure = nullptr;
    std::unique_ptr<Comanda> command;
    try {
        command = (decoder_.*kind.factory)();
        if (command == nullptr) {
            failure = kind.nullText;
        }
    } catch (...) {
        failure = kind.exceptionText;
    }
    if (failure != nullptr) {
        if (kind.mode == TextMode::Replace) {
            errorText_ = failure;
        } else {
            errorText_ += failure;
        }
    }
    return command;
}

std::unique_ptr<Comanda> Receipt::CreateCloseCashPayReceiptCommand() {
    return CreateInternalCommand({&CommandDecoder::command_RCC,
                                  "Failed to create command cash pay close fiscal receipt!\r\n",
                                  "Exception creating command cash pay close fiscal receipt!\r\n",
                                  TextMode::Append});
}

std::unique_ptr<Comanda> Receipt::CreateCloseCashPayReceiptCommand_BonPrecedent() {
    return CreateInternalCommand(
        {&CommandDecoder::command_RCP,
         "Failed to create command cash pay close fiscal receipt, previous receipt!\r\n",
         "Exception creating command cash pay close fiscal receipt, previous receipt!\r\n",
         TextMode::Append});
}

std::unique_ptr<Comanda> Receipt::CreateCancelFiscalReceipt_BonPrecedent() {
    return CreateInternalCommand(
        {&CommandDecoder::command_RXP,
         "Failed to create command cancel fiscal receipt for previous opened receipt.\r\n",
         "Exception creating command cancel fiscal receipt for previous opened receipt.\r\n",
         TextMode::Append});
}

std::unique_ptr<Comanda> Receipt::CreateCancelFiscalReceipt_BonCurent() {
    return CreateInternalCommand(
        {&CommandDecoder::command_RXC,
         "Failed to create command cancel fiscal receipt for current receipt.\r\n",
         "Exception creating command cancel fiscal receipt for current receipt.\r\n",
         TextMode::Append});
}

bool Receipt::GetVATrates() {
    // Rates are read once per receipt, since ClearAll resets vatRatesRead_; a failed read takes
    // the device's error text.
    if (CFG::IS_SIMULATION != 0 || vatRatesRead_) {
        return true;
    }
    vatRates_ = VATratesRes{};
    if (!device_.WaitForDeviceReady()) {
        errorText_ += device_.getExceptionString();
        return false;
    }
    vatRatesRead_ = device_.IFD22(vatRates_);
    if (!vatRatesRead_) {
        GetError();
    }
    return vatRatesRead_;
}

// Returns the 1-based slot of the first rate matching percent, or 0 when none matches. For
// example, with rates 19, 9, 5 and 0, percent 9 gives 2.
int Receipt::GetVATid(int percent) const {
    if (CFG::IS_SIMULATION != 0) {
        switch (percent) {
            case 19:
                return 1;
            case 9:
                return 2;
            case 5:
                return 3;
            case 0:
                return 4;
            default:
                return 0;
        }
    }
    const std::array<double, 6> rates{vatRates_.VATrate0, vatRates_.VATrate1, vatRates_.VATrate2,
                                      vatRates_.VATrate3, vatRates_.VATrate4, vatRates_.VATrate5};
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (sameRate(rates[i], percent)) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}
