/*
 * Prints the X report through IFD65 without zeroing. ComandaRaportZ makes the same call with
 * zeroing.
 */
#include "receipts/ComandaRaportX.h"

#include "commands/FiscalDevice.h"
#include "commands/ReportOptions.h"

ComandaRaportX::ComandaRaportX(FiscalDevice& printer) : Comanda(printer, CMD_RAPORT_X) {}

bool ComandaRaportX::InternalExecuteCommand() {
    return device.IFD65(OptionZeroing_Without);
}
