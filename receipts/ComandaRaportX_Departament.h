#pragma once

#include "receipts/Comanda.h"

// The department report without zeroing. The receipt side never zeroes departments.
class ComandaRaportX_Departament : public Comanda {
  public:
    explicit ComandaRaportX_Departament(FiscalDevice& printer);

  protected:
    bool InternalExecuteCommand() override;
};
