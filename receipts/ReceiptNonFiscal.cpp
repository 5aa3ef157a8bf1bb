/*
 * Builds and runs a non-fiscal receipt on top of Receipt. A command from the receipt is accepted
 * unless it is fiscal. The list is then wrapped: the open command goes at the front,
 * AddCancelFiscalReceipt_BonPrecedent runs, and the close command goes at the back. When a command
 * fails, the printer's status is read, and a receipt still open on the printer is closed. Each
 * outcome is reported through errorText_.
 */
#include "receipts/ReceiptNonFiscal.h"

#include "commands/FiscalDevice.h"
#include "commands/StatusFlags.h"

namespace {

// Index of the status flag that statusFlag reads to tell whether a non-fiscal receipt is still
// open on the printer.
constexpr std::size_t kNonFiscalReceiptOpen = 14;

}  // namespace

// A refused command stays with the caller, because it is moved only when accepted.
bool ReceiptNonFiscal::AddCommandToList(std::unique_ptr<Comanda>& command) {
    if (IsFiscalCommand(command)) {
        errorText_ = "Command " + IDCommandaToString(command->id) + " is a fiscal command";
        return false;
    }
    commands_.push_back(std::move(command));
    return true;
}

// Each step returns false at its first failure and leaves the list as far as it got: the open
// command may already be at the front with no close command at the back.
bool ReceiptNonFiscal::ModifyReceiptCommandsList() {
    std::unique_ptr<Comanda> open = CreateOpenNonFiscalReceiptCommand();
    if (open == nullptr) {
        return false;
    }
    commands_.push_front(std::move(open));
    // A fiscal receipt left open is closed or cancelled before this one opens.
    if (!AddCancelFiscalReceipt_BonPrecedent()) {
        return false;
    }
    std::unique_ptr<Comanda> close = CreateCloseNonFiscalReceiptCommand();
    if (close == nullptr) {
        return false;
    }
    commands_.push_back(std::move(close));
    return true;
}

bool ReceiptNonFiscal::OnExecutionError(std::unique_ptr<Comanda>&) {
    // A non-fiscal receipt left open refuses every later receipt until
    // someone closes it by hand: one that failed halfway is closed here.
    StatusRes status{};
    // Both the wait and the status read must succeed; if either fails, the printer's state is
    // unknown and the failure stands.
    if (!device_.WaitForDeviceReady() || !device_.IFD51(status)) {
        errorText_ += "\r\nNu s-a putut verifica daca bonul nefiscal a ramas deschis.";
        return false;
    }
    // With the flag at zero nothing is open, so handling counts as done and the original error
    // text is left as it is.
    if (statusFlag(status, kNonFiscalReceiptOpen) == 0) {
        return true;
    }
    const std::unique_ptr<Comanda> close = CreateCloseNonFiscalReceiptCommand();
    if (close != nullptr && device_.WaitForDeviceReady() && close->ExecuteCommand()) {
        errorText_ += "\r\nBonul nefiscal a fost inchis.";
        return true;
    }
    errorText_ += "\r\nInchiderea bonului nefiscal a esuat!";
    return false;
}

std::unique_ptr<Comanda> ReceiptNonFiscal::CreateOpenNonFiscalReceiptCommand() {
    return CreateInternalCommand(
        {&CommandDecoder::command_RON, "Failed to create command open non fiscal receipt.",
         "Exception creating command open non fiscal receipt.", TextMode::Replace});
}

std::unique_ptr<Comanda> ReceiptNonFiscal::CreateCloseNonFiscalReceiptCommand() {
    return CreateInternalCommand(
        {&CommandDecoder::command_RCN, "Failed to create command close non fiscal receipt.",
         "Exception creating command close non fiscal receipt.", TextMode::Replace});
}
