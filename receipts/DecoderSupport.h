#pragma once

#include "receipts/Comanda.h"

#include <memory>
#include <string>

class ComandaImprimareCodDeBare;
class FiscalDevice;

// Pieces shared by the handlers of both line encodings.
namespace decoder_support {

// Refusals that both encodings word alike.
constexpr const char* kBothNegative = "Atat pretul cat si cantitatea sunt negative!";
constexpr const char* kAdvancePayment = "Modul de plata de tip avans nu este suportat!";
constexpr const char* kBadPaymentType = "Valoare invalida pentru tip plata";
constexpr const char* kUnsupportedBarcode = "Unsupported bar code type!";
constexpr const char* kWrongFieldCount = "Numarul argumentelor comenzii este incorect!";

// CFG::OPER_PASS as it stands now.
std::wstring operatorPassword();

// Raises the invalid-argument failure that refuses a line.
[[noreturn]] void refuse(const char* text);

// A cash-in (or, with withdrawal, cash-out) command for the current operator,
// its amount read from amountText in units of the decimals.
std::unique_ptr<Comanda> cashCommand(FiscalDevice& device, bool withdrawal,
                                     const std::string& amountText);

// A free text command printing the given lines (empty later lines are not
// printed).
std::unique_ptr<Comanda> textCommand(FiscalDevice& device, std::string line1,
                                     std::string line2 = {}, std::string line3 = {});

// Opens the receipt with the customer's fiscal code, for the current operator.
std::unique_ptr<Comanda> fiscalCodeCommand(FiscalDevice& device, const std::string& code);

// Bar code types 1 (EAN-8) and 2 (EAN-13), whose length is fixed alike in both
// encodings: sets the type and length and returns true; false for any other
// type.
bool setFixedLengthBarcode(ComandaImprimareCodDeBare& barcode, int type);

}  // namespace decoder_support
