#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "intake/PrintedFileJournal.h"
#include "intake/ReceiptFile.h"
#include "receipts/ReceiptFiscal.h"
#include "receipts/ReceiptNonFiscal.h"
#include "receipts/ReceiptReport.h"

class FiscalDevice;

// Runs one receipt at a time, from a file or from a text in memory. A file
// picks its receipt kind by its name ("nf_" non-fiscal, "display_" refused,
// anything else fiscal) and gets its answer file in the answer folder, fixed
// when the processor is built. Loads are strictly one after another; two file
// processors exclude each other only through the printer's busy flag.
//
// No file prints twice: a fiscal receipt's file is kept in the record of
// printed files while it is in flight, with the printer's counters before
// it, and as printed once it printed. A file found there as printed is
// answered as printed and not sent again, whether the printer answers or not;
// a flight left by an earlier run is settled with the printer before any other
// receipt. A file the record cannot tell about (a read of it failed), or one
// whose receipt started and whose end the printer cannot be asked about, is
// not sent, and not answered either.
class FileProcessor {
  public:
    // The library's record, under the user's state folder.
    static std::filesystem::path defaultJournalFile();

    // calls: the file-system calls of the answer files.
    FileProcessor(FiscalDevice& device, std::wstring answerFolder,
                  std::filesystem::path journalFile = defaultJournalFile(),
                  DiskCalls& calls = DiskCalls::real());

    // What the last file load did.
    enum class Outcome {
        Printed,         // printed now (its end confirmed, or found printed)
        PrintedEarlier,  // the record knows it as printed: not sent again
        NotPrinted,
        // The printer stopped answering in the middle: whether the receipt
        // printed is learnt before the next one.
        Unknown,
        // The record could not be read, or holds the file in flight while
        // the printer cannot be asked, so whether the file printed before is
        // unknown: it was not sent, and no answer was written (one saying
        // "not printed" could have a printed sale sent again; an answer there
        // is that of its print, and stays).
        Untold,
    };

    // On failure error, ascii and hex receive the receipt's texts; on success
    // they are left as they were. info is always written. An exception from
    // the receipt still leaves an answer file behind before it passes on. A
    // relative path is taken from the working directory of the call; the
    // record keeps the file under its absolute path.
    bool LoadReceiptFromFile(const wchar_t* path, std::string& error, std::string& ascii,
                             std::string& hex, std::string& info);
    // The same for a file its caller has read already (nothing: it could
    // not be read, readError saying why, see ReceiptFile::refusal); path
    // gives the answer's name.
    bool LoadReceiptFromFile(const wchar_t* path, const std::optional<ReceiptFile>& file,
                             int readError, std::string& error, std::string& ascii,
                             std::string& hex, std::string& info);
    // One fiscal receipt from memory; no answer file.
    bool LoadFiscalReceiptFromStream(const char* text, std::string& error, std::string& ascii,
                                     std::string& hex, std::string& info);

    // Asks the printer what the record still waits to hear (the numbers of
    // a receipt printed while it stalled); true when nothing is left.
    bool SettlePending();
    // The last load or SettlePending left numbers to ask for.
    bool countersPending() const noexcept { return countersPending_; }

    const ReceiptReport& report() const noexcept { return report_; }
    PrintedFileJournal& journal() noexcept { return journal_; }

    // Of the last file load: its outcome, the line of the answer that tells
    // what differs, and the system's text when its answer file could not be
    // written.
    Outcome outcome() const noexcept { return outcome_; }
    const std::string& note() const noexcept { return note_; }
    const std::string& answerError() const noexcept { return answerError_; }
    // The content of the last answer file, written or not.
    const std::string& answer() const noexcept { return answer_; }

    // The file name of a receipt path: what follows its last '/'.
    static std::wstring fileNameOf(const wchar_t* path);

  private:
    bool Load(const wchar_t* path, const std::optional<ReceiptFile>& file, int readError,
              bool checkRecord, std::string& error, std::string& ascii, std::string& hex,
              std::string& info);
    bool InternalLoadReceiptFromFile(const std::optional<ReceiptFile>& file, int readError,
                                     const std::wstring& name, bool checkRecord);
    void finishLoad(bool result, std::string& error, std::string& ascii, std::string& hex,
                    std::string& info);
    // The printer's serial number, read once and again after a failed load:
    // the record keeps each printer's receipts apart. False: the refusal of
    // a receipt not sent is added to error_, and failure says why in the
    // printer's words.
    bool PrinterSerial(std::string& failure);
    // The load's answer once the printer could not be asked, error_ holding
    // why: a file the record holds as printed is answered so; one whose
    // receipt started and did not end is left unanswered (Untold), told
    // inFlight; a new one fails with error_.
    bool AnswerUnasked(const std::string& inFlight);
    // Asks the printer for the numbers of a receipt printed while it did not
    // tell them; false when it still cannot, or the record cannot say which
    // are owed or take them, and then nothing else may print.
    bool SettleUnknownCounters();
    // Asks the printer about a flight an earlier run left; false when it
    // cannot tell, and then nothing else may print.
    bool SettleLeftoverFlight();
    bool AnswerPrintedEarlier(const PrintedFileJournal::PrintedFile& printed);
    bool RunReceipt(Receipt& receipt, const std::string& bytes);
    // The record's own failures reach the host in the info text.
    void keepJournalWarning();
    void keepWarning(const std::string& warning);
    // Fails the load for the record's failure, told after `why`; the file is
    // Untold when the call was a read of the record (`look`), or failed by
    // one.
    bool recordFailed(const char* why, bool look = false);
    void answerBrokenReceipt(const std::wstring& name) const;
    void clearTexts();
    void handBack(bool result, std::string& error, std::string& ascii, std::string& hex,
                  std::string& info) const;

    ReceiptFiscal fiscalReceipt_;
    ReceiptNonFiscal nonFiscalReceipt_;
    ReceiptReport report_;
    PrintedFileJournal journal_;
    Outcome outcome_ = Outcome::NotPrinted;
    std::optional<PrintedFileJournal::FileIdentity> file_;
    std::string note_;
    std::optional<std::string> serial_;
    bool countersPending_ = false;
    std::string answer_;
    std::string answerError_;
    std::string journalWarnings_;
    std::string error_;
    std::string lastCommandAscii_;
    std::string lastCommandHex_;
    std::string info_;
    std::mutex mutex_;
};
