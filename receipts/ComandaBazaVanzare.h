#pragma once

#include "commands/ReceiptOptions.h"
#include "receipts/ComandaDiscount.h"
#include "receipts/DOUBLE_NUMBER.h"
#include "receipts/GRUPA_ARTICOLE.h"
#include "receipts/GRUPA_TVA.h"
#include "receipts/NUMAR_DEPARTAMENT.h"

#include <cstdint>
#include <string>
#include <vector>

// A sale line or a storno line: article, price, quantity, VAT group and the
// line's own discount or addition.
class ComandaBazaVanzare : public ComandaDiscount {
  public:
    // Fills the command from an Orvel sale line: code, name, price, quantity,
    // unit, VAT group, article group (numbers in units of their decimals).
    void ProcessInputParameters_FiscalNet(std::vector<std::string>& fields);
    // Fills the command from a FiscalNet sale line: template, name, price,
    // quantity, department, -, VAT group, -, -, [unit] (decimal numbers, which
    // are rewritten in place to units of their decimals).
    void ProcessInputParameters_Orvel(std::vector<std::string>& fields);

    std::string name;
    DOUBLE_NUMBER price;
    DOUBLE_NUMBER quantity;
    std::string unit;
    GRUPA_TVA vatGroup;
    GRUPA_ARTICOLE articleGroup;
    NUMAR_DEPARTAMENT department;

    std::vector<std::wstring> texts() const override;
    std::vector<std::wstring> nameTexts() const override { return texts(); }

  protected:
    ComandaBazaVanzare(FiscalDevice& printer, IDCommanda kind, std::int64_t minimumPrice,
                       std::int64_t maximumPrice);

    bool InternalExecuteCommand() override = 0;

    // The sale and storno members take the same arguments.
    using SaleMember = bool (FiscalDevice::*)(const wchar_t*, const wchar_t*, OptionVATClass,
                                              const wchar_t*, const wchar_t*, const wchar_t*,
                                              const wchar_t*, const wchar_t*, double*, double*,
                                              const wchar_t*, const wchar_t*);
    bool sendSale(SaleMember member);
};
