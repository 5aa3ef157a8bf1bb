/*
 * Each decoded line goes to AddCommandToList, which turns any exception from validation into the
 * validation error text. A discount or addition is folded into the command before it. A sale or
 * storno sale whose VAT group is given as a percent gets the printer's group letter.
 * ModifyReceiptCommandsList then completes the list: an opening command goes in front unless a
 * customer fiscal code opens the receipt, the handling of a receipt left by an earlier job is
 * added, and a close goes at the end. When a command fails after the receipt opened,
 * OnExecutionError asks the printer what became of the receipt and words the answer into the info
 * or error text.
 */
#include "receipts/ReceiptFiscal.h"

#include "commands/FiscalDevice.h"
#include "receipts/ComandaBazaVanzare.h"

#include <exception>

namespace {

constexpr const char* kValidationHead = "Eroare validare comanda: ";

bool isDiscount(IDCommanda id) {
    return id == CMD_DISCOUNT_PROCENT || id == CMD_DISCOUNT_VALOARE || id == CMD_ADAOS_PROCENT ||
           id == CMD_ADAOS_VALOARE;
}

}  // namespace

bool ReceiptFiscal::AddCommandToList(std::unique_ptr<Comanda>& command) {
    try {
        return addCommand(command);
    } catch (const std::exception& e) {
        errorText_ = std::string(kValidationHead) + e.what();
    } catch (...) {
        errorText_ = "Exceptie nespecificata la validare!";
    }
    return false;
}

bool ReceiptFiscal::addCommand(std::unique_ptr<Comanda>& command) {
    if (isDiscount(command->id)) {
        // An empty list means the discount is the first decoded command, so there is no sale or
        // subtotal to fold it into.
        if (commands_.empty()) {
            errorText_ = "Nu exista vanzari anterioare, pentru aplicarea discountului!";
            return false;
        }
        return AppendDiscountToSale(command);
    }
    if (command->id == CMD_VANZARE || command->id == CMD_STORNO_VANZARE) {
        auto* sale = dynamic_cast<ComandaBazaVanzare*>(command.get());
        if (sale != nullptr && sale->vatGroup.isPercent) {
            // The rates are read from the printer at most once per receipt; when that read fails,
            // its error text is kept and this line is added after it.
            if (!GetVATrates()) {
                errorText_ += "\r\nNu se poate determina grupa de TVA.";
                return false;
            }
            const int group = GetVATid(sale->vatGroup.percent);
            if (group < 1 || group > 6) {
                errorText_ = std::string(kValidationHead) + "Valoare nesuportata pentru grupa TVA";
                return false;
            }
            // The group maps to a letter from 'A': group 1 gives 'A', group 3 gives 'C', group 6
            // gives 'F'.
            sale->vatGroup.value = 'A' + group - 1;
            sale->vatGroup.isSet = true;
        }
    }
    commands_.push_back(std::move(command));
    return true;
}

bool ReceiptFiscal::ModifyReceiptCommandsList() {
    if (hasCustomerFiscalCode_ && !hasFiscalOperations_) {
        // The customer's fiscal code opens the receipt: alone it would leave
        // an empty receipt open on the printer.
        errorText_ =
            "Bonul nu contine nicio vanzare, doar codul fiscal al clientului! Nu s-a "
            "trimis nimic catre casa.";
        return false;
    }
    if (hasFiscalOperations_ && !hasCustomerFiscalCode_) {
        // A customer fiscal code command opens the receipt itself.
        std::unique_ptr<Comanda> open = CreateOpenFiscalReceiptCommand();
        if (open == nullptr) {
            return false;
        }
        commands_.push_front(std::move(open));
    }
    // This is called whether or not the receipt has fiscal operations; any failure stops the list
    // before it runs.
    if (!AddCancelFiscalReceipt_BonPrecedent()) {
        return false;
    }
    if (hasFiscalOperations_) {
        // A receipt with no payment line is closed with the cash-pay close command; when a payment
        // line was given, the plain close is used.
        std::unique_ptr<Comanda> close =
            hasPayment_ ? CreateCloseFiscalReceiptCommand() : CreateCloseCashPayReceiptCommand();
        if (close == nullptr) {
            return false;
        }
        commands_.push_back(std::move(close));
    }
    return true;
}

bool ReceiptFiscal::OnExecutionError(std::unique_ptr<Comanda>&) {
    // Before the opening command nothing of this receipt is on the printer.
    if (!opened()) {
        return true;
    }
    // The failed command may have taken effect with its answer lost, the
    // close included: the printer says what became of the receipt.
    settlement_ = SettleFiscalReceipt(*countersBefore_, true);
    switch (settlement_.outcome) {
        case Outcome::Printed:
            infoText_ += settlement_.note + "\r\n";
            return true;
        // The note is added to the error text, because the receipt was not printed.
        case Outcome::NotPrinted:
            // The printer's error text ends without a line break.
            if (!settlement_.note.empty() && !errorText_.empty() && errorText_.back() != '\n') {
                errorText_ += "\r\n";
            }
            errorText_ += settlement_.note;
            return true;
        // Only an unknown outcome returns false; Printed and NotPrinted both return true once
        // their note is written.
        case Outcome::Unknown:
            break;
    }
    errorText_ += settlement_.error;
    errorText_ +=
        "\r\nNu se stie daca bonul a fost tiparit; casa va fi intrebata inainte de "
        "urmatorul bon.\r\n";
    return false;
}

std::unique_ptr<Comanda> ReceiptFiscal::CreateOpenFiscalReceiptCommand() {
    // Replace mode: if creating the command fails, the failure text takes the place of errorText_
    // instead of being added after it.
    return CreateInternalCommand(
        {&CommandDecoder::command_RO, "Failed to create command open fiscal receipt.",
         "Exception creating command open fiscal receipt.", TextMode::Replace});
}

std::unique_ptr<Comanda> ReceiptFiscal::CreateCloseFiscalReceiptCommand() {
    return CreateInternalCommand(
        {&CommandDecoder::command_RC, "Failed to create command close fiscal receipt.",
         "Exception creating command close fiscal receipt.", TextMode::Replace});
}
