/*
 * Declares the drawer command, which needs nothing beyond its printer.
 */
#pragma once

#include "receipts/Comanda.h"

// Opens the cash drawer.
class ComandaDeschidereSertar : public Comanda {
  public:
    explicit ComandaDeschidereSertar(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
