#pragma once

#include "receipts/Comanda.h"

#include <string>

// Up to three free text lines on the open receipt.
class ComandaTextLiber : public Comanda {
  public:
    explicit ComandaTextLiber(FiscalDevice& printer);

    std::string line1;
    std::string line2;
    std::string line3;

    std::vector<std::wstring> texts() const override;

  protected:
    // The first line is printed even when empty (a blank line on the
    // receipt); empty later lines are skipped. Stops at the first refusal.
    bool InternalExecuteCommand() override;
};
