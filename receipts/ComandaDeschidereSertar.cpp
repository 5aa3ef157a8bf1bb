/*
 * Opens the cash drawer through the printer's IFD8 call, which takes no arguments.
 */
#include "receipts/ComandaDeschidereSertar.h"

#include "commands/FiscalDevice.h"

ComandaDeschidereSertar::ComandaDeschidereSertar(FiscalDevice& printer)
    : Comanda(printer, CMD_DESCHIDERE_SERTAR) {}

bool ComandaDeschidereSertar::InternalExecuteCommand() {
    return device.IFD8();
}
