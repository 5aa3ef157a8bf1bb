/*
 * Prints the department report through IFD36, always passing OptionZeroing_Without, so departments
 * are never zeroed from here.
 */
#include "receipts/ComandaRaportX_Departament.h"

#include "commands/FiscalDevice.h"
#include "commands/ReportOptions.h"

ComandaRaportX_Departament::ComandaRaportX_Departament(FiscalDevice& printer)
    : Comanda(printer, CMD_RAPORT_X_DEPARTAMENT) {}

bool ComandaRaportX_Departament::InternalExecuteCommand() {
    return device.IFD36(OptionZeroing_Without);
}
