/*
 * Declares the bar code command. The caller sets the type, length and data, and texts reports the
 * data as the only printed string.
 */
#pragma once

#include "commands/ReceiptOptions.h"
#include "receipts/Comanda.h"

#include <string>

// A bar code printed on the open receipt.
class ComandaImprimareCodDeBare : public Comanda {
  public:
    explicit ComandaImprimareCodDeBare(FiscalDevice& printer);

    OptionCodeType codeType{};
    double codeLength = 0;
    std::wstring data;

    std::vector<std::wstring> texts() const override { return {data}; }

  protected:
    bool InternalExecuteCommand() override;
};
