#pragma once

#include "receipts/Receipt.h"

// A non-fiscal receipt: free texts, bar codes, cash and the like between the
// non-fiscal opening and closing; every fiscal command is refused. A receipt
// that fails halfway is left as the printer has it.
class ReceiptNonFiscal final : public Receipt {
  public:
    explicit ReceiptNonFiscal(FiscalDevice& device) : Receipt(device) {}

    std::unique_ptr<Comanda> CreateOpenNonFiscalReceiptCommand();
    std::unique_ptr<Comanda> CreateCloseNonFiscalReceiptCommand();

  protected:
    bool AddCommandToList(std::unique_ptr<Comanda>& command) override;
    bool ModifyReceiptCommandsList() override;
    bool OnExecutionError(std::unique_ptr<Comanda>& command) override;
};
