/*
 * Bounds the sale price by PRET_MIN and PRET_MAX and sends the line through sendSale with IFD55.
 */
#include "receipts/ComandaVanzare.h"

#include "commands/FiscalDevice.h"
#include "device/CFG.h"

ComandaVanzare::ComandaVanzare(FiscalDevice& printer)
    : ComandaBazaVanzare(printer, CMD_VANZARE, CFG::PRET_MIN, CFG::PRET_MAX) {}

bool ComandaVanzare::InternalExecuteCommand() {
    return sendSale(&FiscalDevice::IFD55);
}
