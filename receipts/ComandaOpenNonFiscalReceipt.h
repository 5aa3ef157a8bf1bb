/*
 * Declares the non-fiscal opening. The constructor requires the operator, password and print type,
 * so no field is left at a default.
 */
#pragma once

#include "commands/ReceiptOptions.h"
#include "receipts/Comanda.h"

#include <string>

// Opens a non-fiscal receipt.
class ComandaOpenNonFiscalReceipt : public Comanda {
  public:
    ComandaOpenNonFiscalReceipt(FiscalDevice& printer, double operatorNum, std::wstring password,
                                OptionNonFiscalPrintType type);

    double operatorNumber;
    std::wstring operatorPassword;
    OptionNonFiscalPrintType printType;

  protected:
    bool InternalExecuteCommand() override;
};
