#pragma once

#include "receipts/Comanda.h"

#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

class FiscalDevice;

// Turns the fields of one receipt line into a command object. One map per
// line encoding, from the line's first field to the handler that builds the
// command; plus the factories of the commands no line names (opening,
// closing, cancelling). Read-only once built, so receipts on any thread may
// share one decoder.
class CommandDecoder {
  public:
    using Command = std::unique_ptr<Comanda>;
    // A handler may rewrite the fields in place. It returns null when the
    // line has the wrong number of fields, and raises an invalid-argument
    // failure when a field is refused.
    using Handler = Command (CommandDecoder::*)(std::vector<std::string>&) const;
    using FunctionMap = std::unordered_map<std::string, Handler>;

    // The process-wide decoder, over the process-wide printer object.
    static CommandDecoder& getInstance();

    explicit CommandDecoder(FiscalDevice& printer);
    CommandDecoder(const CommandDecoder&) = delete;
    CommandDecoder& operator=(const CommandDecoder&) = delete;

    // The command of one line of the given encoding (eTipCodare 1 or 2), or
    // null with the refusal, naming the line's first field, in error (which
    // it replaces). error is left alone when a command is returned. Any other
    // encoding raises a runtime failure.
    Command DecodeCommand(int encoding, std::vector<std::string>& fields, std::string& error) const;

    // Commands the receipts add themselves. The operator is CFG::OPER_NUM
    // with CFG::OPER_PASS, read when the command is built.
    Command command_RO() const;   // open fiscal receipt
    Command command_RON() const;  // open non-fiscal receipt
    Command command_RC() const;   // close fiscal receipt
    Command command_RCC() const;  // close paying the rest in cash
    Command command_RCP() const;  // the same for a receipt left open earlier
    Command command_RCN() const;  // close non-fiscal receipt
    Command command_RXP() const;  // cancel a receipt left open earlier
    Command command_RXC() const;  // cancel the current receipt

    // The text without leading white space and without one leading '-'.
    static std::string removeMinus(const std::string& text);
    // FiscalNet payment numbers to the printer's: 2 -> 6, 7 -> 2, 6 -> 7.
    static int remapModPlata_OrvelToKastra(int& payment);
    // Bar code lengths of an "84," line: empty gives the default.
    static int parseNumberBetween1And12(const std::string& text);
    static int parseEvenNumberBetween2And18(const std::string& text);

    const FunctionMap& orvelMap() const noexcept { return functionMap1_; }
    const FunctionMap& fiscalNetMap() const noexcept { return functionMap2_; }

  private:
    struct HandlerRow {
        const char* key;
        Handler handler;
    };
    static FunctionMap mapOf(std::span<const HandlerRow> rows);

    void createFunctionMap1();
    void createFunctionMap2();

    // Orvel encoding: "^"-separated, numbers in units of their decimals.
    Command command_S(std::vector<std::string>& fields) const;
    Command command_VS(std::vector<std::string>& fields) const;
    Command command_DP(std::vector<std::string>& fields) const;
    Command command_DV(std::vector<std::string>& fields) const;
    Command command_MP(std::vector<std::string>& fields) const;
    Command command_MV(std::vector<std::string>& fields) const;
    Command command_ST(std::vector<std::string>& fields) const;
    Command command_TL(std::vector<std::string>& fields) const;
    Command command_MD(std::vector<std::string>& fields) const;
    Command command_P(std::vector<std::string>& fields) const;
    Command command_I(std::vector<std::string>& fields) const;
    Command command_O(std::vector<std::string>& fields) const;
    Command command_CF(std::vector<std::string>& fields) const;
    Command command_X(std::vector<std::string>& fields) const;
    Command command_Z(std::vector<std::string>& fields) const;
    Command command_VB(std::vector<std::string>& fields) const;
    Command command_DS(std::vector<std::string>& fields) const;
    Command command_CB(std::vector<std::string>& fields) const;

    // FiscalNet encoding: template lines with ";"-separated decimal numbers,
    // plus the "84," bar code and "54," text lines.
    Command command_Vanzare(std::vector<std::string>& fields) const;
    Command command_VS2(std::vector<std::string>& fields) const;
    Command command_DiscountAdaos(std::vector<std::string>& fields) const;
    Command command_BonFiscalCUI(std::vector<std::string>& fields) const;
    Command command_Subtotal(std::vector<std::string>& fields) const;
    Command command_TextNefiscal(std::vector<std::string>& fields) const;
    Command command_PlataSauSubtotal(std::vector<std::string>& fields) const;
    Command command_IntroducereRetragereSuma(std::vector<std::string>& fields) const;
    Command command_RaportXZ(std::vector<std::string>& fields) const;
    Command command_RaportXZDepartamente(std::vector<std::string>& fields) const;
    Command command_ImprimareCodDeBare(std::vector<std::string>& fields) const;
    Command command_ImprimareTextFiscal(std::vector<std::string>& fields) const;

    FiscalDevice& device_;
    FunctionMap functionMap1_;
    FunctionMap functionMap2_;
};
