#pragma once

#include "receipts/Receipt.h"

// A fiscal receipt: VAT groups given as rates are resolved against the
// printer's rates, discounts are folded into the sale or subtotal before them,
// the commands are wrapped in an opening and a closing command, and a receipt
// that fails after it was opened is cancelled on the printer.
class ReceiptFiscal final : public Receipt {
  public:
    explicit ReceiptFiscal(FiscalDevice& device) : Receipt(device) {}

    std::unique_ptr<Comanda> CreateOpenFiscalReceiptCommand();
    std::unique_ptr<Comanda> CreateCloseFiscalReceiptCommand();

  protected:
    bool AddCommandToList(std::unique_ptr<Comanda>& command) override;
    bool ModifyReceiptCommandsList() override;
    bool OnExecutionError(std::unique_ptr<Comanda>& command) override;

  private:
    bool addCommand(std::unique_ptr<Comanda>& command);
};
