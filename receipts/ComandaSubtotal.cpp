#include "receipts/ComandaSubtotal.h"

#include "commands/FiscalDevice.h"
#include "commands/ReceiptOptions.h"

ComandaSubtotal::ComandaSubtotal(FiscalDevice& printer) : ComandaDiscount(printer, CMD_SUBTOTAL) {}

bool ComandaSubtotal::InternalExecuteCommand() {
    double amount = 0;  // the printer's subtotal; the receipt has its own sums
    return device.Subtotal_String(OptionPrinting_1, OptionDisplay_1, discountValue, discountPercent,
                                  amount);
}
