#pragma once

#include "commands/RegisterRecords.h"
#include "intake/PrintedFileJournal.h"
#include "receipts/Comanda.h"
#include "receipts/CommandDecoder.h"
#include "receipts/ReceiptInfo.h"
#include "receipts/ReceiptLineSplitter.h"
#include "receipts/ReceiptValidator.h"

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FiscalDevice;

// Turns the text of one receipt into printer commands and runs them: folds
// the diacritics, splits the lines, decodes each into a command, checks the
// printer's status and the receipt's amounts, lets the concrete receipt
// complete the list (opening, closing, a receipt left open earlier), runs the
// commands one by one and leaves four texts for its caller. A receipt object
// is reused: every load starts from a clean state. The whole load holds the
// printer object's busy flag; a receipt never waits for it.
class Receipt : public ReceiptInfo {
  public:
    using CommandList = std::list<std::unique_ptr<Comanda>>;
    using Loader = std::function<bool()>;

    virtual ~Receipt() = default;
    Receipt(const Receipt&) = delete;
    Receipt& operator=(const Receipt&) = delete;

    // One receipt from a file, or from a zero-terminated text. On success only
    // info is written; on failure error (trimmed), ascii and hex (the last
    // frame of a failed printer command) and info. A refusal because another
    // printer operation runs writes error only.
    bool LoadReceiptFromFile(const wchar_t* path, std::string& error, std::string& ascii,
                             std::string& hex, std::string& info);
    bool LoadReceiptFromStream(const char* text, std::string& error, std::string& ascii,
                               std::string& hex, std::string& info);
    // The bytes of a receipt file, read by the caller, decoded as a file's are.
    bool LoadReceiptFromBytes(const std::string& bytes, std::string& error, std::string& ascii,
                              std::string& hex, std::string& info);
    bool LoadReceiptCommon(const Loader& loader, std::string& error, std::string& ascii,
                           std::string& hex, std::string& info);

    // The commands of the last load in execution order, as they were sent.
    const CommandList& commands() const noexcept { return commands_; }

    using Counters = PrintedFileJournal::ReceiptCounters;
    // What became of a fiscal receipt once it was opened: printed, not
    // printed (cancelled, or never opened), or not known because the printer
    // stopped answering.
    enum class Outcome { Printed, NotPrinted, Unknown };
    struct Settlement {
        Outcome outcome = Outcome::Unknown;
        Counters after{};
        std::string note;   // for the answer: what differs, numbers included
        std::string error;  // why the outcome is not known
        // Printed, but the printer did not tell the numbers after it.
        bool countersKnown = true;
    };

    // Called once per load, just before the command that opens the fiscal
    // receipt, with the printer's receipt counters read then. A text handed
    // back stops the receipt before it opens, with that text as its error.
    // Kept for later loads until replaced.
    using StartHook = std::function<std::string(const Counters&)>;
    void setStartHook(StartHook hook) { startHook_ = std::move(hook); }

    // The last load's fiscal receipt: whether it was opened (the counters
    // before it were read) and what became of it. A load that succeeded
    // after its end was lost tells what differs in note.
    bool opened() const noexcept { return countersBefore_.has_value(); }
    const Settlement& settlement() const noexcept { return settlement_; }

    // A fiscal receipt whose end was never seen, left by an earlier run:
    // one still open is closed, in cash when a payment had started, else
    // cancelled; then the counters tell whether it printed. Takes the busy
    // flag itself.
    Settlement SettleLeftoverReceipt(const Counters& before);

    // The printer's serial number, or its counters with the last Z number,
    // asked on their own; each takes the busy flag itself. False: error
    // holds why.
    bool ReadSerialNumber(std::string& serial, std::string& error);
    // The refusal of a load while another printer operation runs.
    static const char* busyText() noexcept;
    bool ReadCountersNow(Counters& counters, std::string& error);

  protected:
    explicit Receipt(FiscalDevice& device);

    // Takes (or refuses) one decoded command.
    virtual bool AddCommandToList(std::unique_ptr<Comanda>& command) = 0;
    // Completes the list before it runs.
    virtual bool ModifyReceiptCommandsList() = 0;
    // Reacts to a command that failed; the receipt fails whatever it returns.
    virtual bool OnExecutionError(std::unique_ptr<Comanda>& command) = 0;

    // Folds a discount or addition into the sale or subtotal that ends the list.
    bool AppendDiscountToSale(std::unique_ptr<Comanda>& discount);
    // Closes or cancels a fiscal receipt that an earlier job left open.
    bool AddCancelFiscalReceipt_BonPrecedent();

    std::unique_ptr<Comanda> CreateCloseCashPayReceiptCommand();
    std::unique_ptr<Comanda> CreateCloseCashPayReceiptCommand_BonPrecedent();
    std::unique_ptr<Comanda> CreateCancelFiscalReceipt_BonPrecedent();
    std::unique_ptr<Comanda> CreateCancelFiscalReceipt_BonCurent();

    // The printer's answer about the fiscal receipt that failed after it was
    // opened (current) or was left by an earlier run: closes or cancels it
    // when still open, then compares the counters with before.
    Settlement SettleFiscalReceipt(const Counters& before, bool current);
    bool ReadCounters(Counters& counters);
    // The counters once a receipt ended, with the last Z report's number.
    bool ReadCountersAfter(Counters& counters);

    // The printer's VAT rates, read at most once per receipt.
    bool GetVATrates();
    // The group 1..6 of a rate in whole percent, 0 when no rate matches.
    int GetVATid(int percent) const;

    // The printer object's error text and last frame.
    void GetError();
    void GetExecutionError(const std::unique_ptr<Comanda>& command);

    // A command no receipt line names, from the decoder, and how its failure
    // is worded into the error text.
    enum class TextMode { Append, Replace };
    struct InternalCommand {
        CommandDecoder::Command (CommandDecoder::*factory)() const;
        const char* nullText;
        const char* exceptionText;
        TextMode mode;
    };
    std::unique_ptr<Comanda> CreateInternalCommand(const InternalCommand& kind);

    // The receipt's lines: the text cut at every LF, each piece trimmed, the
    // empty ones dropped.
    static std::vector<std::string> SplitLines(const std::string& text);

    FiscalDevice& device_;
    CommandDecoder decoder_;
    ReceiptLineSplitter splitter_;

    bool hasFiscalOperations_ = false;
    bool hasPayment_ = false;
    bool hasCustomerFiscalCode_ = false;
    bool vatRatesRead_ = false;
    StatusRes status_{};
    VATratesRes vatRates_{};

    std::string errorText_;
    std::string lastCommandAscii_;
    std::string lastCommandHex_;
    std::string infoText_;
    std::string previousReceiptNote_;
    std::vector<std::string> arguments_;
    std::vector<std::string> lines_;
    CommandList commands_;
    ReceiptValidator validator_;
    std::optional<Counters> countersBefore_;
    Settlement settlement_;
    StartHook startHook_;

  private:
    // Takes the busy flag for one read of its own; error: the printer's
    // text, or the busy refusal.
    template <typename Read>
    bool ReadOnItsOwn(std::string& error, Read&& read);
    void ClearAll();
    // The status check before any receipt: a fatal printer state stops it.
    bool IFD85();
    bool InternalLoadReceiptFromFile(const wchar_t* path);
    bool InternalLoadReceiptFromStream(const char* text);
    bool InternalLoadReceiptFromBytes(std::string bytes);
    bool InternalLoadReceiptFromText(const std::string& text);
    bool LoadReceiptCommands();
    bool UpdateReceiptProperties();
    bool ExecuteAllCommands();
    // Reads the counters before the command that opens a fiscal receipt.
    bool BeforeOpening(const Comanda& command);
};
