/*
 * Prints the Z report through IFD65 with OptionZeroing_Zeroing, the same call ComandaRaportX makes
 * without zeroing.
 */
#include "receipts/ComandaRaportZ.h"

#include "commands/FiscalDevice.h"
#include "commands/ReportOptions.h"

ComandaRaportZ::ComandaRaportZ(FiscalDevice& printer) : Comanda(printer, CMD_RAPORT_Z) {}

bool ComandaRaportZ::InternalExecuteCommand() {
    return device.IFD65(OptionZeroing_Zeroing);
}
