#pragma once

#include <string>

// The kind of a receipt command. The receipt sorts commands into fiscal
// operations and the rest by this value, and error texts name a command by
// its text.
enum IDCommanda : int {
    CMD_VANZARE = 1,
    CMD_DISCOUNT_PROCENT = 2,
    CMD_DISCOUNT_VALOARE = 3,
    CMD_ADAOS_PROCENT = 4,
    CMD_ADAOS_VALOARE = 5,
    CMD_SUBTOTAL = 6,
    CMD_TEXT_LIBER = 7,
    CMD_STORNO_VANZARE = 8,
    CMD_PLATA = 9,
    CMD_INTRODUCERE_NUMERAR = 10,
    CMD_SCOATERE_NUMERAR = 11,
    CMD_COD_FISCAL_BON = 12,
    CMD_RAPORT_X = 13,
    CMD_RAPORT_X_DEPARTAMENT = 14,
    CMD_RAPORT_Z = 15,
    CMD_RAPORT_Z_DEPARTAMENT = 16,  // no command carries it
    CMD_ANULARE_BON = 17,
    CMD_DESCHIDERE_SERTAR = 18,
    CMD_IMPRIMARE_COD_DE_BARE = 19,
    CMD_TEXT_DISPLAY_CLIENT = 20,  // no command carries it
    CMD_POS = 21,                  // no command carries it
    CMD_OPEN_RECEIPT = 22,
    CMD_CLOSE_RECEIPT = 23,
    CMD_CANCEL_RECEIPT_BON_PRECEDENT = 24,
    CMD_CANCEL_RECEIPT_BON_CURENT = 25,
    CMD_OPEN_NON_FISCAL_RECEIPT = 26,
    CMD_CLOSE_NON_FISCAL_RECEIPT = 27,
    CMD_CLOSE_CASH_PAY_RECEIPT = 28,
    CMD_CLOSE_CASH_PAY_RECEIPT_BON_PRECEDENT = 29,
    CMD_NO = 30,  // no command carries it
};

// The command's display text; "Unknown Command" for a value not listed.
std::string IDCommandaToString(IDCommanda id);
