/*
 * Declares the fiscal opening. The constructor needs every field, and CommandDecoder::command_RO
 * fills them from CFG::OPER_NUM and the operator password.
 */
#pragma once

#include "commands/ReceiptOptions.h"
#include "receipts/Comanda.h"

#include <string>

// Opens a fiscal receipt.
class ComandaOpenReceipt : public Comanda {
  public:
    ComandaOpenReceipt(FiscalDevice& printer, double operatorNum, std::wstring password,
                       OptionFiscalReceiptPrintType type);

    double operatorNumber;
    std::wstring operatorPassword;
    OptionFiscalReceiptPrintType printType;

  protected:
    bool InternalExecuteCommand() override;
};
