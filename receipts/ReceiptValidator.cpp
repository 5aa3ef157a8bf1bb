/*
 * Validates a fiscal receipt's command list in passes. CheckMultipleDifferentZeroPayments finds
 * the single payment that has no amount. InternalValidateReceiptAmmounts then replays sales,
 * stornos and subtotals through Vanzari, sums the payments and balances the difference between
 * them. When the only finding is a storno larger than the sales, MoveStornoBeforeSubtotal reorders
 * the list and the replay runs once more. Results go into the caller's error and info strings,
 * held by reference, and zeroPayment_ points into a command of the list, so it is valid only while
 * that list keeps its commands.
 */
#include "receipts/ReceiptValidator.h"

#include "device/CFG.h"
#include "receipts/ComandaBazaVanzare.h"
#include "receipts/ComandaPlata.h"
#include "receipts/ComandaSubtotal.h"
#include "receipts/ReceiptInfo.h"

#include <iterator>
#include <stdexcept>

namespace {

// The int32 maximum: a positive difference above it could not be stored in the zero payment's
// 32-bit amount.
constexpr std::int64_t kLargestPayment = 2147483647;

// The payment class behind a payment's kind; any other class is a broken list.
ComandaPlata& paymentOf(Comanda& command) {
    auto* payment = dynamic_cast<ComandaPlata*>(&command);
    if (payment == nullptr) {
        throw std::runtime_error("Eroare neasteptata in lista de comenzi!");
    }
    return *payment;
}

template <class Target>
const Target& commandAs(const Comanda& command) {
    const auto* target = dynamic_cast<const Target*>(&command);
    if (target == nullptr) {
        throw std::runtime_error("Eroare neasteptata in lista de comenzi!");
    }
    return *target;
}

// Pads on the left with spaces up to width and never cuts a longer number. Example: 1234 at width
// 12 becomes eight spaces followed by 1234.
std::string rightAligned(std::int64_t value, std::size_t width) {
    std::string text = std::to_string(value);
    if (text.size() < width) {
        text.insert(0, width - text.size(), ' ');
    }
    return text;
}

}  // namespace

ReceiptValidator::ReceiptValidator(std::string& errorText, std::string& infoText)
    : error_(errorText), info_(infoText) {}

bool ReceiptValidator::ValidateReceiptAmmounts(CommandList& commands) {
    // Reset first, because a check that returns early would otherwise leave a pointer into an
    // earlier list.
    zeroPayment_ = nullptr;
    if (!CheckMultipleDifferentZeroPayments(commands)) {
        return false;
    }
    Findings findings;
    if (!InternalValidateReceiptAmmounts(commands, findings)) {
        return false;
    }
    if (findings.empty()) {
        return true;
    }
    // Only a lone StornoExceedsSales is repaired; any other finding, or several, refuses the
    // receipt. After the move the whole replay runs again, and it must end with no finding at all.
    if (findings.size() == 1 && findings.count(StornoExceedsSales) == 1) {
        if (!MoveStornoBeforeSubtotal(commands)) {
            return false;
        }
        findings.clear();
        return InternalValidateReceiptAmmounts(commands, findings) && findings.empty();
    }
    return false;
}

bool ReceiptValidator::CheckMultipleDifferentZeroPayments(CommandList& commands) {
    std::unordered_set<unsigned int> types;
    for (auto& command : commands) {
        if (command->id != CMD_PLATA) {
            continue;
        }
        ComandaPlata& payment = paymentOf(*command);
        // A payment counts as a zero payment when its amount is unset or 0.
        if (payment.amount.isSet && payment.amount.value != 0) {
            continue;
        }
        // A second zero payment of the same type fails here at once; zero payments of two
        // different types fail after the loop. Example: types 1 and 1 give the first error; types
        // 1 and 2 give the second.
        if (!types.insert(payment.paymentType).second) {
            error_ = "Multiple plati pe zero, de acelasi tip, prezente pe bon!";
            return false;
        }
        // Ends up pointing at the last zero payment seen.
        zeroPayment_ = &payment;
    }
    if (types.size() >= 2) {
        error_ = "Multiple plati pe zero, cu tip de plata diferit, prezente pe bon!";
        return false;
    }
    return true;
}

bool ReceiptValidator::InternalValidateReceiptAmmounts(CommandList& commands, Findings& findings) {
    // Both texts are cleared so that the second replay, after the storno move, starts fresh.
    error_.clear();
    info_.clear();
    Vanzari sales(error_);
    std::int64_t payments = 0;
    bool paymentSeen = false;
    for (auto& command : commands) {
        switch (command->id) {
            case CMD_VANZARE:
                if (!sales.adaugaVanzare(commandAs<ComandaBazaVanzare>(*command))) {
                    // Vanzari's findings are copied out so that ValidateReceiptAmmounts can choose
                    // a repair.
                    findings = sales.findings;
                    return false;
                }
                break;
            case CMD_STORNO_VANZARE:
                if (!sales.adaugaStornare(commandAs<ComandaBazaVanzare>(*command))) {
                    findings = sales.findings;
                    return false;
                }
                break;
            case CMD_SUBTOTAL:
                if (!sales.adaugaSubtotal(commandAs<ComandaSubtotal>(*command))) {
                    findings = sales.findings;
                    return false;
                }
                break;
            case CMD_PLATA: {
                const ComandaPlata& payment = paymentOf(*command);
                if (payment.amount.isSet) {
                    payments = addChecked(payments, payment.amount.value);
                    paymentSeen = true;
                } else {
                    // An unset amount is recorded in error_ but does not stop the replay, and it
                    // does not count as a payment seen.
                    error_ = "Valoarea platii nu este setata!";
                }
                break;
            }
            default:
                break;
        }
    }
    findings = sales.findings;

    const std::int64_t total = sales.total;
    if (total < 0) {
        error_ = "Suma vanzarilor este negativa! Fiind egala cu " + std::to_string(total);
        return false;
    }
    // With no payment amount at all, payments are taken as equal to the total, which makes the
    // difference zero.
    if (!paymentSeen) {
        payments = total;
    }
    const std::int64_t difference = addChecked(total, -payments);
    if (difference > 0 && difference > kLargestPayment) {
        error_ = "Valoarea de plata este prea mare!";
        return false;
    }
    // Example: sales 1000 and payments 700 with one zero payment; the zero payment is set to 300.
    if (difference > 0 && zeroPayment_ != nullptr) {
        // The payment without an amount pays exactly the rest.
        zeroPayment_->amount.setValue(static_cast<std::int32_t>(difference));
    } else if (difference != 0) {
        // Otherwise the absolute difference must be at most CFG::PRAG_DIFERENTE, and some payment
        // must absorb it. A negative difference (overpayment) always comes here, even when a zero
        // payment exists.
        const std::int64_t size = difference < 0 ? -difference : difference;
        if (size > CFG::PRAG_DIFERENTE ||
            !ApplyDifferenceToPayment(commands, static_cast<int>(difference))) {
            error_ = FormatErrorString(
                "Vanzarile sunt substantial diferite de Plati, nu se va aplica corectie! ", total,
                payments);
            return false;
        }
        info_ = "ATENTIONARE!\r\nValoarea platii: " + std::to_string(payments) +
                ", este diferita de suma vanzarilor calculate: " + std::to_string(total) + "\r\n";
        // Both sales and payments are reported as total, since the payments now equal it.
        info_ += FormatInfoString("Vanzarile si Platile au fost egalizate!", total, total,
                                  sales.groupTotals.data(), sales.groupAdjustments.data());
        return true;
    }
    info_ += FormatInfoString("Vanzarile si Platile sunt egale! ", total, total,
                              sales.groupTotals.data(), sales.groupAdjustments.data());
    return true;
}

bool ReceiptValidator::MoveStornoBeforeSubtotal(CommandList& commands) {
    try {
        CommandList pending;
        // Stornos are gathered into pending and put back in just before the next subtotal or
        // payment. The first payment ends the scan, so stornos after it stay where they are.
        // Example: storno, sale, subtotal, payment becomes sale, storno, subtotal, payment.
        auto position = commands.begin();
        while (position != commands.end()) {
            const IDCommanda id = (*position)->id;
            if (id == CMD_STORNO_VANZARE) {
                auto next = std::next(position);
                // next is taken before the splice, because the splice moves the node itself into
                // pending; advancing position afterwards would walk pending instead.
                pending.splice(pending.end(), commands, position);
                position = next;
                continue;
            }
            if (id == CMD_SUBTOTAL || id == CMD_PLATA) {
                commands.splice(position, pending);
                if (id == CMD_PLATA) {
                    break;
                }
            }
            ++position;
        }
        if (pending.empty()) {
            return true;
        }
        // No subtotal or payment after them: right after the last fiscal
        // operation.
        for (auto back = commands.end(); back != commands.begin();) {
            --back;
            if (ReceiptInfo::IsFiscalCommand(*back)) {
                commands.splice(std::next(back), pending);
                return true;
            }
        }
        // Put back rather than lose them with the pending list.
        commands.splice(commands.end(), pending);
        error_ = "Unexpected error when moving storno commands";
        return false;
    } catch (...) {
        error_ = "Fatal error when moving storno commands";
        return false;
    }
}

bool ReceiptValidator::ApplyDifferenceToPayment(CommandList& commands, int difference) {
    for (auto& command : commands) {
        if (command->id != CMD_PLATA) {
            continue;
        }
        ComandaPlata& payment = paymentOf(*command);
        // An unset amount throws here, so the caller sees an exception rather than false.
        if (!payment.amount.isSet) {
            throw std::invalid_argument(
                "Valoare nespecificata pentru un parametru de tip numar(int)");
        }
        // Widened to 64 bits so the sum cannot overflow. Only the first payment that stays at or
        // above zero is changed. Example: amounts 5 and 200 with a difference of -10; the first is
        // skipped and the second becomes 190.
        const std::int64_t corrected = static_cast<std::int64_t>(payment.amount.value) + difference;
        if (corrected < 0) {
            continue;
        }
        try {
            payment.amount.setValue(static_cast<std::int32_t>(corrected));
            return true;
        } catch (const std::invalid_argument&) {
            // Past this payment's limits: the next one may take it.
        }
    }
    return false;
}

std::string ReceiptValidator::FormatInfoString(const char* message, std::int64_t sales,
                                               std::int64_t payments,
                                               const std::int64_t* groupTotals,
                                               const std::int64_t* groupAdjustments) {
    std::string text = FormatErrorString(message, sales, payments) + "\r\n";
    // Reads Vanzari::kGroups entries from each array, so both pointers must reach that many
    // values; the callers pass Vanzari's group arrays.
    for (int g = 0; g < Vanzari::kGroups; ++g) {
        text += "Val. grupa TVA[" + std::to_string(g + 1) + "]=\t\t" +
                rightAligned(groupTotals[g], 12) + "\t\tAdaos/Discount aplicat =\t\t" +
                rightAligned(groupAdjustments[g], 12) + "\r\n";
    }
    return text;
}

std::string ReceiptValidator::FormatErrorString(const char* message, std::int64_t sales,
                                                std::int64_t payments) {
    // Example: message M, sales 1000 and payments 990 give "M Vanzari = 1000, Plati = 990".
    return std::string(message) + " Vanzari = " + std::to_string(sales) +
           ", Plati = " + std::to_string(payments);
}
