/*
 * Maps a command kind to its display text by a linear search of a fixed table. Each of the 30
 * enumerators has one row, so "Unknown Command" comes back only for an integer cast outside 1..30.
 */
#include "receipts/IDCommanda.h"

namespace {

// One row of the table: a command kind and the text that error messages use for it.
struct CommandName {
    IDCommanda id;
    const char* text;
};

// Row order does not matter to the lookup. A new enumerator added without a row here is shown as
// "Unknown Command", and if an id were listed twice, its first row would win.
constexpr CommandName kCommandNames[] = {
    {CMD_VANZARE, "Comanda Vanzare"},
    {CMD_DISCOUNT_PROCENT, "Comanda Discount Procentual"},
    {CMD_DISCOUNT_VALOARE, "Comanda Discount Valoric"},
    {CMD_ADAOS_PROCENT, "Comanda Majorare Procentuala"},
    {CMD_ADAOS_VALOARE, "Comanda Majorare Valorica"},
    {CMD_SUBTOTAL, "Comanda Subtotal"},
    {CMD_TEXT_LIBER, "Comanda Text Liber"},
    {CMD_STORNO_VANZARE, "Comanda Storno Vanzare"},
    {CMD_PLATA, "Comanda Plata"},
    {CMD_INTRODUCERE_NUMERAR, "Comanda Introducere Numerar In Sertar"},
    {CMD_SCOATERE_NUMERAR, "Comanda Scoatere Numerar Din Sertar"},
    {CMD_COD_FISCAL_BON, "Comanda Cod Fiscal pe Bon"},
    {CMD_RAPORT_X, "Comanda Raport X"},
    {CMD_RAPORT_X_DEPARTAMENT, "Comanda Raport X Departament"},
    {CMD_RAPORT_Z, "Comanda Raport Z"},
    {CMD_RAPORT_Z_DEPARTAMENT, "Comanda Raport Z Departament"},
    {CMD_ANULARE_BON, "Comanda Anulare Bon"},
    {CMD_DESCHIDERE_SERTAR, "Comanda Deschidere Sertar"},
    {CMD_IMPRIMARE_COD_DE_BARE, "Comanda Imprimare Cod de Bare"},
    {CMD_TEXT_DISPLAY_CLIENT, "Comanda Text display client"},
    {CMD_POS, "CMD_POS"},
    {CMD_OPEN_RECEIPT, "Open Fiscal Receipt"},
    {CMD_CLOSE_RECEIPT, "Close Fiscal Receipt"},
    {CMD_CANCEL_RECEIPT_BON_PRECEDENT, "Cancel Fiscal Receipt - Bon Precedent"},
    {CMD_CANCEL_RECEIPT_BON_CURENT, "Cancel Fiscal Receipt - Bon Curent"},
    {CMD_OPEN_NON_FISCAL_RECEIPT, "Open Non Fiscal Receipt"},
    {CMD_CLOSE_NON_FISCAL_RECEIPT, "Close Non Fiscal Receipt"},
    {CMD_CLOSE_CASH_PAY_RECEIPT, "Close Fiscal Receipt Cash Pay - Bon Curent"},
    {CMD_CLOSE_CASH_PAY_RECEIPT_BON_PRECEDENT, "Close Fiscal Receipt Cash Pay - Bon Precedent"},
    {CMD_NO, "CMD_NO"},
};

}  // namespace

std::string IDCommandaToString(IDCommanda id) {
    // There are 30 rows, so a linear scan is enough; the search stops at the first match.
    for (const CommandName& name : kCommandNames) {
        if (name.id == id) {
            // The text is copied into a new string, so the caller owns what it gets back.
            return name.text;
        }
    }
    return "Unknown Command";
}
