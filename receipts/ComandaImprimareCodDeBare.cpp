/*
 * Prints a bar code through IFD35, passing the code type, the length and the data text.
 */
#include "receipts/ComandaImprimareCodDeBare.h"

#include "commands/FiscalDevice.h"

ComandaImprimareCodDeBare::ComandaImprimareCodDeBare(FiscalDevice& printer)
    : Comanda(printer, CMD_IMPRIMARE_COD_DE_BARE) {}

bool ComandaImprimareCodDeBare::InternalExecuteCommand() {
    return device.IFD35(codeType, codeLength, data.c_str());
}
