/*
 * Sorts command kinds into the customer fiscal code, neutral operations and fiscal operations,
 * where fiscal is the default, and tells comment lines apart by their first character that is not
 * white space.
 */
#include "receipts/ReceiptInfo.h"

#include "receipts/TextHelpers.h"

ReceiptInfo::Operation ReceiptInfo::classify(IDCommanda id) noexcept {
    switch (id) {
        case CMD_COD_FISCAL_BON:
            return Operation::CustomerFiscalCode;
        case CMD_TEXT_LIBER:
        case CMD_INTRODUCERE_NUMERAR:
        case CMD_SCOATERE_NUMERAR:
        case CMD_RAPORT_X:
        case CMD_RAPORT_X_DEPARTAMENT:
        case CMD_RAPORT_Z:
        case CMD_RAPORT_Z_DEPARTAMENT:
        case CMD_ANULARE_BON:
        case CMD_DESCHIDERE_SERTAR:
        case CMD_IMPRIMARE_COD_DE_BARE:
        case CMD_TEXT_DISPLAY_CLIENT:
        case CMD_CANCEL_RECEIPT_BON_PRECEDENT:
        case CMD_CANCEL_RECEIPT_BON_CURENT:
        case CMD_CLOSE_CASH_PAY_RECEIPT:
        case CMD_CLOSE_CASH_PAY_RECEIPT_BON_PRECEDENT:
            return Operation::Neutral;
        // Every kind not listed above counts as fiscal, sales included.
        default:
            return Operation::Fiscal;
    }
}

bool ReceiptInfo::IsFiscalCommand(const std::unique_ptr<Comanda>& command) noexcept {
    // A null command is never fiscal.
    return command != nullptr && classify(command->id) == Operation::Fiscal;
}

bool ReceiptInfo::IsCommentLine(const std::string& line) noexcept {
    for (char c : line) {
        if (!isReceiptSpace(c)) {
            return c == '#';
        }
    }
    // An empty line, or one made only of white space, is not a comment.
    return false;
}
