/*
 * Bounds the storno price from minus PRET_STORNO_MAX up to PRET_STORNO_MIN. The line goes out
 * through sendSale with IFD28, whose arguments match those of the sale's IFD55.
 */
#include "receipts/ComandaStornoVanzare.h"

#include "commands/FiscalDevice.h"
#include "device/CFG.h"

#include <cstdint>

ComandaStornoVanzare::ComandaStornoVanzare(FiscalDevice& printer)
    : ComandaBazaVanzare(printer, CMD_STORNO_VANZARE,
                         -static_cast<std::int64_t>(CFG::PRET_STORNO_MAX), CFG::PRET_STORNO_MIN) {}

bool ComandaStornoVanzare::InternalExecuteCommand() {
    return sendSale(&FiscalDevice::IFD28);
}
