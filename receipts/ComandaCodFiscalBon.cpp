/*
 * Sends IFD18 the operator, password, print type, fiscal code and six customer lines, in that
 * order. The pointers borrow the command's own strings for the length of the call.
 */
#include "receipts/ComandaCodFiscalBon.h"

#include "commands/FiscalDevice.h"

ComandaCodFiscalBon::ComandaCodFiscalBon(FiscalDevice& printer)
    : Comanda(printer, CMD_COD_FISCAL_BON) {}

bool ComandaCodFiscalBon::InternalExecuteCommand() {
    return device.IFD18(operatorNumber, operatorPassword.c_str(), printType, fiscalCode.c_str(),
                        customerText1.c_str(), customerText2.c_str(), customerText3.c_str(),
                        customerText4.c_str(), customerText5.c_str(), customerText6.c_str());
}
