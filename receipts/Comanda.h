#pragma once

#include "receipts/IDCommanda.h"

#include <string>
#include <vector>

class FiscalDevice;

// One decoded receipt command: holds the values of its line and knows which
// printer member sends them. Commands live on the heap, owned by the receipt's
// list, and are never copied.
class Comanda {
  public:
    virtual ~Comanda() = default;
    Comanda(const Comanda&) = delete;
    Comanda& operator=(const Comanda&) = delete;

    // Runs the command. Never raises: a failure becomes the printer object's
    // error text, prefixed with the command's name, and the result false. A
    // printer refusal keeps the printer's own error text.
    bool ExecuteCommand() noexcept;

    // The texts the command will send in its text fields, as they will be
    // sent; checked while the receipt is decoded, before anything is sent.
    virtual std::vector<std::wstring> texts() const { return {}; }
    // Those of them sent as an item's name or unit, joined by a grave accent
    // that the printer splits them at: one inside either would move the split.
    virtual std::vector<std::wstring> nameTexts() const { return {}; }

    const IDCommanda id;

  protected:
    Comanda(FiscalDevice& printer, IDCommanda kind) : id(kind), device(printer) {}

    // Sends the command's printer command(s); true when the printer accepted
    // them. Commands that are only folded into another one send nothing.
    virtual bool InternalExecuteCommand();

    FiscalDevice& device;
};
