/*
 * Declares the opening that prints a customer's fiscal code on the receipt. The caller fills the
 * public fields before the command runs. The print type starts at OptionCustomerReceiptPrintType_1
 * and the operator number at 0. texts lists the printed strings with the fiscal code first, then
 * the six customer lines.
 */
#pragma once

#include "commands/ReceiptOptions.h"
#include "receipts/Comanda.h"

#include <string>

// Opens the fiscal receipt with the customer's fiscal code printed on it.
class ComandaCodFiscalBon : public Comanda {
  public:
    explicit ComandaCodFiscalBon(FiscalDevice& printer);

    OptionCustomerReceiptPrintType printType = OptionCustomerReceiptPrintType_1;
    std::wstring customerText1;
    std::wstring customerText2;
    std::wstring customerText3;
    std::wstring customerText4;
    std::wstring customerText5;
    std::wstring customerText6;
    double operatorNumber = 0;
    std::wstring operatorPassword;
    std::wstring fiscalCode;

    std::vector<std::wstring> texts() const override {
        return {fiscalCode,    customerText1, customerText2, customerText3,
                customerText4, customerText5, customerText6};
    }

  protected:
    bool InternalExecuteCommand() override;
};
