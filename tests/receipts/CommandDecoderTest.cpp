// Receipt lines of both encodings → the command the decoder builds, or the
// error text it leaves. Lines go through the real line splitter first.

#include "receipts/CommandDecoder.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/CFG.h"
#include "receipts/CashOperationCommand.h"
#include "receipts/ComandaAdaosProcent.h"
#include "receipts/ComandaAdaosValoare.h"
#include "receipts/ComandaBazaVanzare.h"
#include "receipts/ComandaCodFiscalBon.h"
#include "receipts/ComandaDiscountProcent.h"
#include "receipts/ComandaDiscountValoare.h"
#include "receipts/ComandaImprimareCodDeBare.h"
#include "receipts/ComandaOpenNonFiscalReceipt.h"
#include "receipts/ComandaOpenReceipt.h"
#include "receipts/ComandaPlata.h"
#include "receipts/ComandaSubtotal.h"
#include "receipts/ComandaTextLiber.h"
#include "receipts/ReceiptLineSplitter.h"
#include "receipts/eTipCodare.h"
#include "support/EmulatedPrinter.h"

namespace {

// Each wide character is cast to char one at a time, so only characters that fit in a char come
// through unchanged; the fiscal codes and bar code data compared here are plain ASCII.
std::string narrow(const std::wstring& text) {
    return std::string(text.begin(), text.end());
}

// Relies on DOUBLE_NUMBER converting to a wide C string; a null pointer is shown as "-" so that a
// number without text still yields a line that can be compared.
std::string textOf(DOUBLE_NUMBER& number) {
    const wchar_t* text = number;
    return text == nullptr ? "-" : narrow(text);
}

// Adds "pct=" and "val=" only for values the decoder marked as set; no expected line contains
// them, so any adjustment the decoder set on a sale or subtotal would make that case fail.
std::string adjustments(ComandaDiscount& command) {
    std::string out;
    if (command.discountPercent.isSet) {
        out += " pct=" + textOf(command.discountPercent);
    }
    if (command.discountValue.isSet) {
        out += " val=" + textOf(command.discountValue);
    }
    return out;
}

// One line of text per command: its name and the values it holds.
std::string describe(Comanda& command) {
    // The name comes from the command id alone; commands that match none of the casts below, such
    // as reports, receipt cancel or opening the drawer, are described by this name only, e.g.
    // "Comanda Raport X".
    std::string out = IDCommandaToString(command.id);
    if (auto* sale = dynamic_cast<ComandaBazaVanzare*>(&command)) {
        out += ": " + sale->name + " " + textOf(sale->price) + " x " + textOf(sale->quantity) +
               " unit=" + sale->unit + " vat=";
        // A VAT group is either a percentage, shown as "19%", or a group letter: Orvel "2" and
        // FiscalNet "3" come out as B and C.
        if (sale->vatGroup.isPercent) {
            out += std::to_string(sale->vatGroup.percent) + "%";
        } else {
            out += static_cast<char>(sale->vatGroup.value);
        }
        if (sale->articleGroup.isSet) {
            out += " art=" + std::to_string(static_cast<int>(sale->articleGroup.value));
        }
        if (sale->department.isSet) {
            out += " dep=" + std::to_string(static_cast<int>(sale->department.value));
        }
        out += adjustments(*sale);
    } else if (auto* subtotal = dynamic_cast<ComandaSubtotal*>(&command)) {
        out += adjustments(*subtotal);
    } else if (auto* percent = dynamic_cast<ComandaDiscountProcent*>(&command)) {
        out += ": " + textOf(percent->percent);
    } else if (auto* value = dynamic_cast<ComandaDiscountValoare*>(&command)) {
        out += ": " + textOf(value->amount);
    } else if (auto* addPercent = dynamic_cast<ComandaAdaosProcent*>(&command)) {
        out += ": " + textOf(addPercent->percent);
    } else if (auto* addValue = dynamic_cast<ComandaAdaosValoare*>(&command)) {
        out += ": " + textOf(addValue->amount);
    } else if (auto* payment = dynamic_cast<ComandaPlata*>(&command)) {
        // The payment type is held as the printer's character '0' to '9'; the note appears only
        // when the decoder recorded that no type was given.
        out += ": type " + std::string(1, static_cast<char>(payment->paymentType)) + " " +
               textOf(payment->amount) + (payment->paymentTypeGiven ? "" : " (type not given)");
    } else if (auto* cash = dynamic_cast<CashOperationCommand*>(&command)) {
        out += ": operator " + std::to_string(static_cast<int>(cash->operatorNumber)) + " " +
               textOf(cash->amount);
    } else if (auto* text = dynamic_cast<ComandaTextLiber*>(&command)) {
        // Pipes keep empty lines visible: "TL^" gives "||" and "MD^a^b" gives "a|b|".
        out += ": " + text->line1 + "|" + text->line2 + "|" + text->line3;
    } else if (auto* code = dynamic_cast<ComandaCodFiscalBon*>(&command)) {
        out += ": " + narrow(code->fiscalCode) + " operator " +
               std::to_string(static_cast<int>(code->operatorNumber)) + " print " +
               static_cast<char>(code->printType);
    } else if (auto* barcode = dynamic_cast<ComandaImprimareCodDeBare*>(&command)) {
        out += ": " + std::string(1, static_cast<char>(barcode->codeType)) + " " +
               std::to_string(static_cast<int>(barcode->codeLength)) + " " + narrow(barcode->data);
    }
    return out;
}

// One input line and its expected result; the same shape serves both encodings and the
// configuration cases.
struct Case {
    std::string line;
    std::string result;  // describe() of the command, or "error: " + error text
};

class CommandDecoderTest : public ::testing::Test {
  protected:
    // CFG is global state that several tests change, so it is reset before each test and again
    // after it, leaving the next test at defaults.
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }

    // Runs the real splitter, then the decoder. The error text starts as "untouched" so a success
    // that also wrote an error is caught. When a key pointer is given, it receives the first field
    // even if decoding later fails, which is what the coverage check needs.
    std::string decode(std::string line, std::string* key = nullptr) {
        std::vector<std::string> fields;
        std::string error = "untouched";
        const int encoding = splitter.GetCurrentCommandArguments(line, fields, error);
        if (key != nullptr && !fields.empty()) {
            *key = fields.front();
        }
        // Any other value from the splitter means the line is no command of either encoding, and
        // the decoder is not called.
        if (encoding != OrvelEncoding && encoding != FiscalNetEncoding) {
            return "not a command line: " + error;
        }
        // A null command means failure, and the error text then explains why; the result is
        // prefixed "error: " to match Case::result.
        const CommandDecoder::Command command = decoder.DecodeCommand(encoding, fields, error);
        if (command == nullptr) {
            return "error: " + error;
        }
        EXPECT_EQ(error, "untouched") << line;
        return describe(*command);
    }

    // EXPECT rather than ASSERT keeps going after a mismatch, so one run reports every wrong case,
    // each labelled with its line.
    void check(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            EXPECT_EQ(decode(c.line), c.result) << c.line;
        }
    }

    // Every key of the map is the first field of at least one line.
    void expectEveryKeyCovered(const CommandDecoder::FunctionMap& map,
                               const std::vector<Case>& cases) {
        // decode is called only for the key it leaves behind; the decoded result is ignored, so
        // lines expected to fail still count as covering their key.
        std::set<std::string> keys;
        for (const Case& c : cases) {
            std::string key;
            decode(c.line, &key);
            keys.insert(key);
        }
        // A key added to a decoder map without a case here makes this fail with "no line for" and
        // the key.
        for (const auto& entry : map) {
            EXPECT_TRUE(keys.count(entry.first)) << "no line for " << entry.first;
        }
    }

    // The printer is declared before the decoder because members are built in declaration order
    // and the decoder takes p.device in its initializer; swapping them would hand over a device
    // not yet built.
    EmulatedPrinter p;
    CommandDecoder decoder{p.device};
    ReceiptLineSplitter splitter;
};

// The decoder cuts names to 30 characters, so cases using this name expect k40.substr(0, 30); the
// unit "bucati" is likewise cut to "buc".
const std::string k40 = "Paine alba feliata cu seminte si tarate!";  // 40 characters

// Caret-separated Orvel lines with the key first. Prices are integers in hundredths and quantities
// in thousandths: 250 is 2.50 and 1000 is 1.000. A negative price or quantity makes a storno, and
// both negative are refused. DP^10000 is accepted but held as 99.99. Orvel payment P^n becomes
// printer type n-1, so P^3 lands on type '2', which is refused as an advance, as FiscalNet type 7
// is. Out-of-range integers report without the "Invalid argument" part.
const std::vector<Case> kOrvelCases = {
    // Sales and stornos: integers in units of their decimals.
    {"S^Paine^250^1000^buc^A^1", "Comanda Vanzare: Paine 2.50 x 1.000 unit=buc vat=A art=1"},
    {"S^" + k40 + "^250^1000^bucati^2^6",
     "Comanda Vanzare: " + k40.substr(0, 30) + " 2.50 x 1.000 unit=buc vat=B art=6"},
    {"S^x^250^1000^^19%^1", "Comanda Vanzare: x 2.50 x 1.000 unit= vat=19% art=1"},
    {"S^x^-250^1000^buc^A^1", "Comanda Storno Vanzare: x -2.50 x 1.000 unit=buc vat=A art=1"},
    {"S^x^250^-1000^buc^A^1", "Comanda Storno Vanzare: x -2.50 x 1.000 unit=buc vat=A art=1"},
    {"S^x^-250^-1000^buc^A^1",
     "error: S Invalid argument: Atat pretul cat si cantitatea sunt negative!"},
    {"S^x^250^1000^buc^A", "error: S Invalid command"},
    {"S^x^250^1000^buc^G^1", "error: S Invalid argument: Valoare invalida pentru grupa TVA"},
    {"S^x^250^1000^buc^A^", "error: S Invalid command"},  // the empty last field is dropped
    {"S^x^250^1000^buc^A^^",
     "error: S Invalid argument: Received an empty value for GRUPA_ARTICOLE"},
    // A decimal point in an integer field is refused, not read as 2 hundredths.
    {"S^x^2.50^1^buc^A^1",
     "error: S Invalid argument: Received an unsupported value for number argument"},
    {"VS^x^1250^1000^buc^A^1", "Comanda Storno Vanzare: x -12.50 x 1.000 unit=buc vat=A art=1"},
    {"VS^x^-250^1000^buc^A^1",
     "error: VS Invalid argument: Pretul este incorect, trebuie sa fie pozitiv!"},
    // Discounts and additions.
    {"DP^1000", "Comanda Discount Procentual: 10.00"},
    {"DP^10000", "Comanda Discount Procentual: 99.99"},
    {"DP^", "error: DP Invalid command"},
    {"DP^abc", "error: DP Invalid argument: stoi: no conversion"},
    {"DP^99999", "error: DP Invalid argument: Received an unsupported value for number argument"},
    {"DP^99999999999", "error: DP: stoi: out of range"},
    {"DP^^", "error: DP Invalid argument: Received an empty value for procent number argument"},
    {"DV^250", "Comanda Discount Valoric: 2.50"},
    {"MP^500", "Comanda Majorare Procentuala: 5.00"},
    {"MV^100", "Comanda Majorare Valorica: 1.00"},
    {"MV^-100", "error: MV Invalid argument: Received an unsupported value for number argument"},
    {"ST^", "Comanda Subtotal"},
    {"ST^5", "error: ST Invalid command"},
    // Text lines.
    {"TL^Multumim", "Comanda Text Liber: Multumim||"},
    {"TL^", "Comanda Text Liber: ||"},
    {"TL^^", "Comanda Text Liber: ||"},
    {"TL^a^b", "error: TL Invalid command"},
    {"MD^a^b", "Comanda Text Liber: a|b|"},
    {"MD^", "Comanda Text Liber: ||"},
    {"MD^a^b^c", "error: MD Invalid argument: Numarul argumentelor comenzii este incorect!"},
    // Payments: numbers 1 to 10 are the printer's types '0' to '9'.
    {"P^1^1000", "Comanda Plata: type 0 10.00"},
    {"P^10^1", "Comanda Plata: type 9 0.01"},
    {"P^3^1000", "error: P Invalid argument: Modul de plata de tip avans nu este suportat!"},
    {"P^3^abc", "error: P Invalid argument: stoi: no conversion"},
    {"P^11^1000", "error: P Invalid argument: Valoare invalida pentru tip plata"},
    {"P^0^1000", "error: P Invalid argument: Valoare invalida pentru tip plata"},
    {"P^1", "error: P Invalid command"},
    // Cash in and out; the cash-out amount is held negative.
    {"I^5000", "Comanda Introducere Numerar In Sertar: operator 1 50.00"},
    {"O^5000", "Comanda Scoatere Numerar Din Sertar: operator 1 -50.00"},
    {"O^", "error: O Invalid command"},
    {"O^-500", "error: O Invalid argument: stoi: no conversion"},
    {"CF^RO12345678", "Comanda Cod Fiscal pe Bon: RO12345678 operator 1 print 1"},
    {"CF^", "error: CF Invalid command"},
    {"X^", "Comanda Raport X"},
    {"X^1", "error: X Invalid command"},
    {"Z^", "Comanda Raport Z"},
    {"VB^", "Comanda Anulare Bon"},
    {"DS^", "Comanda Deschidere Sertar"},
    {"DS^1", "error: DS Invalid command"},
    // Bar codes.
    {"CB^1234567^1", "Comanda Imprimare Cod de Bare: 3 7 1234567"},
    {"CB^123456789012^2", "Comanda Imprimare Cod de Bare: 2 12 123456789012"},
    {"CB^ABC^3", "Comanda Imprimare Cod de Bare: I 3 ABC"},
    {"CB^123^4", "error: CB Invalid argument: QR Code not defined!"},
    {"CB^123^9", "error: CB Invalid argument: Unsupported bar code type!"},
    {"CB^123", "error: CB Invalid command"},
    {"POS^1", "error: POS: Command not defined"},
};

// FiscalNet headers: a letter and the fixed ",1,______,_,__;" make 16 characters, and the
// arguments follow separated by ';'. Error texts quote the header without its final ';'.
const std::string S = "S,1,______,_,__;";
const std::string C = "C,1,______,_,__;";
const std::string T = "T,1,______,_,__;";
const std::string I = "I,1,______,_,__;";
const std::string Z = "Z,1,______,_,__;";

const std::vector<Case> kFiscalNetCases = {
    // Sales: decimal texts, cut (not rounded) to the decimals.
    {S + "Paine;2.5;1;0;;A;;;", "Comanda Vanzare: Paine 2.50 x 1.000 unit= vat=A"},
    {S + "Paine;2.5;1;0;;A;;;buc", "Comanda Vanzare: Paine 2.50 x 1.000 unit=buc vat=A"},
    {S + k40 + ";2.505;0.5;20;;3;;;bucati",
     "Comanda Vanzare: " + k40.substr(0, 30) + " 2.50 x 0.500 unit=buc vat=C dep=20"},
    {S + "Paine;2.5;-1;3;;A;;;", "Comanda Storno Vanzare: Paine -2.50 x 1.000 unit= vat=A dep=3"},
    {S + "Paine;-2.5;1;;;9%;;;", "Comanda Storno Vanzare: Paine -2.50 x 1.000 unit= vat=9%"},
    {S + "Paine;-2.5;-1;0;;A;;;",
     "error: S,1,______,_,__ Invalid argument: Atat pretul cat si cantitatea sunt negative!"},
    {S + "Paine;2.5;1",
     "error: S,1,______,_,__ Invalid argument: Numarul argumentelor comenzii vanzare este "
     "incorect"},
    // Only the whole part decides the sign, so this goes to the sale's limits.
    {S + "Paine;-0.50;1;0;;A;;;",
     "error: S,1,______,_,__ Invalid argument: Received an unsupported value for number "
     "argument"},
    {S + "Paine;2.5;1;21;;A;;;",
     "error: S,1,______,_,__ Invalid argument: Valoare invalida pentru NUMAR DEPARTAMENT"},
    {S + "Paine;abc;1;0;;A;;;", "error: S,1,______,_,__ Invalid argument: stoi: no conversion"},
    // Discounts and additions by kind 0 to 3.
    {C + "0;5", "Comanda Majorare Procentuala: 5.00"},
    {C + "1;10", "Comanda Discount Procentual: 10.00"},
    {C + "2;1.5", "Comanda Majorare Valorica: 1.50"},
    {C + "3;2.5", "Comanda Discount Valoric: 2.50"},
    {C + "4;10", "error: C,1,______,_,__ Invalid argument: Tipul discountului este invalid"},
    {C + "x;10", "error: C,1,______,_,__ Invalid argument: Tipul discountului este invalid"},
    {C + "1",
     "error: C,1,______,_,__ Invalid argument: Numarul argumentelor comenzii discount/adaos este "
     "incorect"},
    // A comma is no decimal point: refused rather than read as 0.02.
    {C + "1;2,5",
     "error: C,1,______,_,__ Invalid argument: Received an unsupported value for number "
     "argument"},
    {"K,1,______,_,__;12345678", "Comanda Cod Fiscal pe Bon: 12345678 operator 1 print 1"},
    {"K,1,______,_,__;", "error: K,1,______,_,__ Invalid command"},
    {"L,1,______,_,__;", "Comanda Subtotal"},
    {"P,1,______,_,__;a;b;;", "Comanda Text Liber: a|b|"},
    {"P,1,______,_,__;a;b;c;d", "Comanda Text Liber: a|b|c"},
    {"P,1,______,_,__;a;b;",
     "error: P,1,______,_,__ Invalid argument: Numarul argumentelor comenzii este incorect!"},
    // Payments, through the FiscalNet numbering; 4 without an amount is a subtotal.
    {T + "4;;", "Comanda Subtotal"},
    {T + "4;5", "Comanda Plata: type 4 5.00"},
    {T + "2;10", "Comanda Plata: type 6 10.00"},
    {T + "6;10", "Comanda Plata: type 7 10.00"},
    {T + "9;10;x", "Comanda Plata: type 9 10.00"},
    {T + "0;;", "Comanda Plata: type 0 0.00"},
    {T + "7;10",
     "error: T,1,______,_,__ Invalid argument: Modul de plata de tip avans nu este suportat!"},
    {T + "10;1", "error: T,1,______,_,__ Invalid argument: Valoare invalida pentru tip plata"},
    {T + "x;1", "error: T,1,______,_,__ Invalid argument: stoi: no conversion"},
    {T + "1",
     "error: T,1,______,_,__ Invalid argument: Numarul argumentelor comenzii subtotal/plata este "
     "incorect"},
    // Cash in (0) and out (1).
    {I + "0;50", "Comanda Introducere Numerar In Sertar: operator 1 50.00"},
    {I + "1;50", "Comanda Scoatere Numerar Din Sertar: operator 1 -50.00"},
    {I + "1;12.345", "Comanda Scoatere Numerar Din Sertar: operator 1 -12.34"},
    {I + "2;50", "error: I,1,______,_,__ Invalid argument: Tipul operatiunii este invalid"},
    {I + "0",
     "error: I,1,______,_,__ Invalid argument: Numarul argumentelor comenzii numerar in sertar "
     "este incorect"},
    // Reports.
    {"A,1,______,_,__;x;X", "Comanda Raport X"},
    {"A,1,______,_,__;x;Zet", "Comanda Raport Z"},
    {"A,1,______,_,__;x;Q",
     "error: A,1,______,_,__ Invalid argument: Tipul operatiunii este invalid"},
    {"A,1,______,_,__;x;",
     "error: A,1,______,_,__ Invalid argument: Numarul argumentelor comenzii printare raport "
     "este incorect"},
    {Z + "0", "Comanda Raport X"},
    {Z + "1", "Comanda Raport Z"},
    {Z + "2", "error: Z,1,______,_,__ Invalid command"},
    {Z + "3", "Comanda Raport X Departament"},
    {Z + "4", "error: Z,1,______,_,__ Invalid argument: Tipul operatiunii este invalid"},
    {Z + "y", "error: Z,1,______,_,__ Invalid argument: Tipul operatiunii este invalid"},
    {Z,
     "error: Z,1,______,_,__ Invalid argument: Numarul argumentelor comenzii printare raport "
     "este incorect"},
    // Bar codes: type, data and an optional length, separated by "[\t]".
    {"84,1[\\t]1234567", "Comanda Imprimare Cod de Bare: 3 7 1234567"},
    {"84,2[\\t]123456789012", "Comanda Imprimare Cod de Bare: 2 12 123456789012"},
    {"84,3[\\t]ABC[\\t]12", "Comanda Imprimare Cod de Bare: I 12 ABC"},
    {"84,3[\\t]ABCDE", "Comanda Imprimare Cod de Bare: I 5 ABCDE"},
    {"84,3[\\t]ABC[\\t]13",
     "error: 84 Invalid argument: Dimensiunea codului Code128 trebuie sa fie intre 1 si 12 "},
    {"84,3[\\t]ABC[\\t]1a",
     "error: 84 Invalid argument: Parametrul trebuie sa reprezinte un numar."},
    {"84,5[\\t]1234[\\t]4", "Comanda Imprimare Cod de Bare: 5 4 1234"},
    {"84,5[\\t]123456", "Comanda Imprimare Cod de Bare: 5 6 123456"},
    {"84,5[\\t]1234[\\t]7",
     "error: 84 Invalid argument: Dimensiunea codului Interleave 2of5 trebuie sa fie intre 2 si "
     "18, si sa fie para."},
    {"84,5[\\t]1234[\\t]99999999999999999999",
     "error: 84 Invalid argument: Dimensiunea codului Interleave 2of5 trebuie sa fie intre 2 si "
     "18, si sa fie para."},
    {"84,4[\\t]x", "error: 84 Invalid argument: QR Code not supported!"},
    {"84,9[\\t]x", "error: 84 Invalid argument: Unsupported bar code type!"},
    {"84,1",
     "error: 84 Invalid argument: Numarul argumentelor comenzii imprimare cod bare este "
     "incorect"},
    // Text line of the fiscal receipt; without text it is refused.
    {"54,Multumim", "Comanda Text Liber: Multumim||"},
    {"54,", "error: 54 Invalid command"},
};

// check alone cannot show that a command has no case, so every key in the Orvel map must also
// appear as the first field of some case.
TEST_F(CommandDecoderTest, OrvelLines) {
    check(kOrvelCases);
    expectEveryKeyCovered(decoder.orvelMap(), kOrvelCases);
}

// Same pairing for FiscalNet: each key of its map must be the first field of at least one case
// line.
TEST_F(CommandDecoderTest, FiscalNetLines) {
    check(kFiscalNetCases);
    expectEveryKeyCovered(decoder.fiscalNetMap(), kFiscalNetCases);
}

// Amounts as point-of-sale programs write them: no leading zero, a blank or a
// '+' before a storno's price, empty or blank amounts.
TEST_F(CommandDecoderTest, AmountsAsPointOfSaleProgramsWriteThem) {
    // Every empty or blank amount yields this one text after the line's key, whatever the command;
    // only an empty payment amount differs, read as 0.
    const std::string empty = "Invalid argument: Received an empty value for number argument";
    // A leading '.' is read as a fraction, so ".5" gives 0.50; a blank or '+' before a storno's
    // price is dropped before the minus. A lone '.', '+' or '-' fails conversion, and "1.2.3" is
    // refused as unsupported rather than cut.
    check({
        {S + "Paine;.5;1;0;;A;;;buc", "Comanda Vanzare: Paine 0.50 x 1.000 unit=buc vat=A"},
        {S + "Paine;2.5;.5;0;;A;;;", "Comanda Vanzare: Paine 2.50 x 0.500 unit= vat=A"},
        {T + "1;.50", "Comanda Plata: type 1 0.50"},
        {C + "1;.5", "Comanda Discount Procentual: 0.50"},
        {C + "3;.5", "Comanda Discount Valoric: 0.50"},
        {I + "0;.5", "Comanda Introducere Numerar In Sertar: operator 1 0.50"},
        {I + "1;.5", "Comanda Scoatere Numerar Din Sertar: operator 1 -0.50"},
        {S + "Paine;.;1;0;;A;;;", "error: S,1,______,_,__ Invalid argument: stoi: no conversion"},
        {T + "1;.", "error: T,1,______,_,__ Invalid argument: stoi: no conversion"},
        {T + "1;+", "error: T,1,______,_,__ Invalid argument: stoi: no conversion"},
        {I + "1;-", "error: I,1,______,_,__ Invalid argument: stoi: no conversion"},
        {T + "1;1.2.3",
         "error: T,1,______,_,__ Invalid argument: Received an unsupported value for number "
         "argument"},
        // The storno's minus goes after the blank or the '+'.
        {S + "X; 2.5;-1;0;;A;;;", "Comanda Storno Vanzare: X -2.50 x 1.000 unit= vat=A"},
        {S + "X;+2.5;-1;0;;A;;;", "Comanda Storno Vanzare: X -2.50 x 1.000 unit= vat=A"},
        {S + "X;.5;-1;0;;A;;;", "Comanda Storno Vanzare: X -0.50 x 1.000 unit= vat=A"},
        {"S^x^+250^-1000^buc^A^1", "Comanda Storno Vanzare: x -2.50 x 1.000 unit=buc vat=A art=1"},
        {"S^x^ 250^-1000^buc^A^1", "Comanda Storno Vanzare: x -2.50 x 1.000 unit=buc vat=A art=1"},
        {"VS^x^+1250^1000^buc^A^1",
         "Comanda Storno Vanzare: x -12.50 x 1.000 unit=buc vat=A art=1"},
        {I + "1; 50", "Comanda Scoatere Numerar Din Sertar: operator 1 -50.00"},
        {"O^+5000", "Comanda Scoatere Numerar Din Sertar: operator 1 -50.00"},
        // One text for an empty or blank amount, whatever the line.
        {I + "0;;", "error: I,1,______,_,__ " + empty},
        {I + "1;;", "error: I,1,______,_,__ " + empty},
        {I + "0; ;", "error: I,1,______,_,__ " + empty},
        {I + "1; ;", "error: I,1,______,_,__ " + empty},
        {T + "1; ;", "error: T,1,______,_,__ " + empty},
        {C + "3; ", "error: C,1,______,_,__ " + empty},
        {S + "X;;1;0;;A;;;", "error: S,1,______,_,__ " + empty},
        {S + "X; ;-1;0;;A;;;", "error: S,1,______,_,__ " + empty},
        {S + "X;2.5; ;0;;A;;;", "error: S,1,______,_,__ " + empty},
        {"O^ ", "error: O " + empty},
        // An empty payment amount stays the documented payment of 0.
        {T + "1;;", "Comanda Plata: type 1 0.00"},
    });
}

// Every limit and decimal count is taken from the configuration when the
// command is built.
TEST_F(CommandDecoderTest, LimitsFollowTheConfiguration) {
    // Points at one CFG integer, the value to give it, and the cases that must hold while only
    // that setting differs from its defaults.
    struct LimitCase {
        int* setting;
        int value;
        std::vector<Case> cases;
    };
    const std::string unsupported =
        " Invalid argument: Received an unsupported value for number argument";
    // Limits are in the same units as the amounts. PRET_MAX of 1000 accepts 1000 (10.00) and
    // refuses 1001, so the bound is inclusive. PRET_STORNO_MAX bounds both a VS price and the size
    // of a negative S price: 500 is accepted, -501 refused. With NR_ZECIMALE at 3, text 2.5 shows
    // as 2.500 and the Orvel integer 1250 is read in thousandths as 1.250.
    const LimitCase limits[] = {
        {&CFG::PRET_MAX,
         1000,
         {{"S^x^1000^1000^buc^A^1", "Comanda Vanzare: x 10.00 x 1.000 unit=buc vat=A art=1"},
          {"S^x^1001^1000^buc^A^1", "error: S" + unsupported}}},
        {&CFG::PRET_MIN, 100, {{"S^x^99^1000^buc^A^1", "error: S" + unsupported}}},
        {&CFG::CANTITATE_MAX, 5000, {{"S^x^100^5001^buc^A^1", "error: S" + unsupported}}},
        {&CFG::PRET_STORNO_MAX,
         500,
         {{"VS^x^500^1000^buc^A^1", "Comanda Storno Vanzare: x -5.00 x 1.000 unit=buc vat=A art=1"},
          {"S^x^-501^1000^buc^A^1", "error: S" + unsupported}}},
        {&CFG::PRET_STORNO_MIN, -100, {{"VS^x^0^1000^buc^A^1", "error: VS" + unsupported}}},
        {&CFG::VALOARE_PLATA_MAX,
         10000,
         {{"P^1^10001", "error: P" + unsupported}, {"I^10001", "error: I" + unsupported}}},
        {&CFG::SCOATERE_NUMERAR_MAX,
         10000,
         {{"O^10000", "Comanda Scoatere Numerar Din Sertar: operator 1 -100.00"},
          {"O^10001", "error: O" + unsupported}}},
        {&CFG::DISCOUNT_PROCENT_MIN, 100, {{"DP^99", "error: DP" + unsupported}}},
        {&CFG::DISCOUNT_VALOARE_MAX, 100, {{"DV^101", "error: DV" + unsupported}}},
        {&CFG::ADAOS_PROCENT_MAX, 5000, {{"MP^5001", "error: MP" + unsupported}}},
        {&CFG::ADAOS_VALOARE_MAX, 100, {{"MV^101", "error: MV" + unsupported}}},
        {&CFG::NR_ZECIMALE,
         3,
         {{T + "0;2.5", "Comanda Plata: type 0 2.500"},
          {"DV^1250", "Comanda Discount Valoric: 1.250"}}},
        {&CFG::NR_ZECIMALE_CANTITATE,
         2,
         {{S + "x;2.5;1.5;0;;A;;;", "Comanda Vanzare: x 2.50 x 1.50 unit= vat=A"}}},
        {&CFG::OPER_NUM, 7, {{"I^100", "Comanda Introducere Numerar In Sertar: operator 7 1.00"}}},
    };
    // Resetting before each entry keeps earlier settings from leaking into later cases; TearDown
    // resets after the last one.
    for (const LimitCase& limit : limits) {
        CFG::resetToDefaults();
        *limit.setting = limit.value;
        check(limit.cases);
    }
}

// An encoding other than the two known ones throws and leaves the error text alone, while an empty
// field list is refused as an undefined command whose key is the empty string, hence the leading
// ": ".
TEST_F(CommandDecoderTest, AnotherEncodingIsAConfigurationFault) {
    std::vector<std::string> fields = {"X"};
    std::string error = "untouched";
    EXPECT_THROW(decoder.DecodeCommand(SkipLine, fields, error), std::runtime_error);
    EXPECT_EQ(error, "untouched");
    fields.clear();  // never passed by a receipt; refused, not read past the end
    EXPECT_EQ(decoder.DecodeCommand(OrvelEncoding, fields, error), nullptr);
    EXPECT_EQ(error, ": Command not defined");
}

TEST_F(CommandDecoderTest, ReceiptOwnCommandsCarryTheOperatorOfTheirTime) {
    // Only the first two password characters are set; the decoder reads the password up to its
    // end, so the commands expect "42".
    CFG::OPER_NUM = 3;
    CFG::OPER_PASS[0] = L'4';
    CFG::OPER_PASS[1] = L'2';
    // Open-receipt commands copy the operator number and password from CFG when built, so changing
    // CFG afterwards leaves them as they were.
    const auto open = decoder.command_RO();
    const auto openNonFiscal = decoder.command_RON();
    CFG::OPER_NUM = 9;  // later changes do not reach commands already built
    auto& fiscal = dynamic_cast<ComandaOpenReceipt&>(*open);
    EXPECT_EQ(fiscal.operatorNumber, 3);
    EXPECT_EQ(fiscal.operatorPassword, L"42");
    EXPECT_EQ(fiscal.printType, OptionFiscalReceiptPrintType_0);
    auto& nonFiscal = dynamic_cast<ComandaOpenNonFiscalReceipt&>(*openNonFiscal);
    EXPECT_EQ(nonFiscal.operatorNumber, 3);
    EXPECT_EQ(nonFiscal.operatorPassword, L"42");
    EXPECT_EQ(nonFiscal.printType, OptionNonFiscalPrintType_0);

    // A password filling the whole array is read without running past it.
    std::fill(std::begin(CFG::OPER_PASS), std::end(CFG::OPER_PASS), L'7');
    // With every character set to '7' and "77777" expected, the array holds five characters and no
    // terminator, so the read must stop at the array's end.
    EXPECT_EQ(dynamic_cast<ComandaOpenReceipt&>(*decoder.command_RO()).operatorPassword, L"77777");

    // Each factory is called once here; every result must be non-null and carry the id of its
    // close or cancel command.
    const std::pair<CommandDecoder::Command, IDCommanda> factories[] = {
        {decoder.command_RC(), CMD_CLOSE_RECEIPT},
        {decoder.command_RCC(), CMD_CLOSE_CASH_PAY_RECEIPT},
        {decoder.command_RCP(), CMD_CLOSE_CASH_PAY_RECEIPT_BON_PRECEDENT},
        {decoder.command_RCN(), CMD_CLOSE_NON_FISCAL_RECEIPT},
        {decoder.command_RXP(), CMD_CANCEL_RECEIPT_BON_PRECEDENT},
        {decoder.command_RXC(), CMD_CANCEL_RECEIPT_BON_CURENT},
    };
    for (const auto& [command, id] : factories) {
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->id, id);
    }
}

// removeMinus drops leading blanks and then one leading '-': "--12" keeps its second minus, a
// trailing '-' stays, and all blanks give "". The payment remap turns 2 into 6, 6 into 7 and 7
// into 2, leaves every other listed number as it is, including -1, and writes its result back into
// the argument as well as returning it.
TEST(CommandDecoderHelpersTest, RemoveMinusAndPaymentNumbers) {
    EXPECT_EQ(CommandDecoder::removeMinus("  -12"), "12");
    EXPECT_EQ(CommandDecoder::removeMinus("--12"), "-12");
    EXPECT_EQ(CommandDecoder::removeMinus("12-"), "12-");
    EXPECT_EQ(CommandDecoder::removeMinus("   "), "");
    const std::pair<int, int> remap[] = {{0, 0}, {1, 1}, {2, 6}, {6, 7}, {7, 2}, {8, 8}, {-1, -1}};
    for (auto [given, expected] : remap) {
        int number = given;
        EXPECT_EQ(CommandDecoder::remapModPlata_OrvelToKastra(number), expected);
        EXPECT_EQ(number, expected);
    }
}

}  // namespace
