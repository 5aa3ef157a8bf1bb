#include "receipts/FileProcessor.h"

#include <cerrno>
#include <exception>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "intake/PrintedReceiptNote.h"
#include "receipts/WidePath.h"

namespace {

constexpr const wchar_t* kNonFiscalPrefix = L"nf_";
constexpr const wchar_t* kDisplayPrefix = L"display_";
constexpr const char* kDisplayRefused =
    "Numele bonului incepe cu 'display_'. Functionalitate neimplementata.";
constexpr const char* kFlightUnwritten =
    "Bonul nu a fost trimis: inregistrarea lui in registrul bonurilor tiparite a esuat. ";
constexpr const char* kSettledUnrecorded =
    "Bonul nu a fost trimis: bonul ramas neterminat, tiparit de casa de marcat, nu a putut fi "
    "inregistrat in registrul bonurilor tiparite. ";
constexpr const char* kRecordUnread =
    "Bonul nu a fost tiparit: registrul bonurilor tiparite nu poate spune daca fisierul a fost "
    "deja tiparit. ";
static_assert(std::string_view(kRecordUnread).find(PrintedFileJournal::kCannotTell) !=
              std::string_view::npos);
// After the record's text, when its reads have failed for minutes.
constexpr const char* kReadsRefusedLong =
    "; daca eroarea nu trece, opriti aplicatia si orice program care foloseste biblioteca, apoi "
    "rulati: scripts/rescue-record ";
constexpr const char* kSerialUnread =
    "Seria casei de marcat nu a putut fi citita; bonul nu a fost trimis.\r\n";
// A file whose receipt started and whose end the printer has not told: an
// answer "not sent" could have a printed sale sent again.
std::string flightUnasked(const std::string& printerSaid) {
    return std::string(PrintedFileJournal::kFlightUntold)
        .append("; fisierul nu primeste alt raspuns pana cand casa de marcat raspunde.\r\n")
        .append(printerSaid);
}
constexpr const char* kReportFailed = " Error generating receipt report!";
constexpr const char* kAnswerNotOnDisk = "Raspunsul nu este pe disc: ";

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::filesystem::path FileProcessor::defaultJournalFile() {
    return PrintedFileJournal::defaultFile(PrintedFileJournal::kLibraryName);
}

FileProcessor::FileProcessor(FiscalDevice& device, std::wstring answerFolder,
                             std::filesystem::path journalFile, DiskCalls& calls)
    : fiscalReceipt_(device),
      nonFiscalReceipt_(device),
      report_(std::move(answerFolder), calls),
      journal_(std::move(journalFile)) {}

std::wstring FileProcessor::fileNameOf(const wchar_t* path) {
    if (path == nullptr) {
        return {};
    }
    const std::wstring text(path);
    const std::size_t slash = text.rfind(L'/');
    return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

bool FileProcessor::LoadReceiptFromFile(const wchar_t* path, std::string& error, std::string& ascii,
                                        std::string& hex, std::string& info) {
    std::optional<ReceiptFile> file;
    int readError = 0;
    if (path != nullptr) {
        // Read without following a link: a link names no receipt file. A
        // text that names no file (a lone surrogate) is refused as a name
        // the answer could not name. A relative name is taken from the
        // working directory of now and kept absolute in the record, which
        // hosts in other working directories share.
        if (const auto named = tryPathFromWide(path)) {
            std::error_code cwdError;
            if (const auto absolute = absolutePath(*named, cwdError)) {
                file = ReceiptFile::read(*absolute, readError);
            } else {
                readError = cwdError.value();
            }
        } else {
            readError = EILSEQ;
        }
    }
    // A host handing files over one by one may have had its record taken
    // away since the last one.
    return Load(path, file, readError, true, error, ascii, hex, info);
}

bool FileProcessor::LoadReceiptFromFile(const wchar_t* path, const std::optional<ReceiptFile>& file,
                                        int readError, std::string& error, std::string& ascii,
                                        std::string& hex, std::string& info) {
    return Load(path, file, readError, false, error, ascii, hex, info);
}

bool FileProcessor::Load(const wchar_t* path, const std::optional<ReceiptFile>& file, int readError,
                         bool checkRecord, std::string& error, std::string& ascii, std::string& hex,
                         std::string& info) {
    std::lock_guard lock(mutex_);
    clearTexts();
    const std::wstring name = fileNameOf(path);
    bool result = false;
    try {
        result = InternalLoadReceiptFromFile(file, readError, name, checkRecord);
    } catch (...) {
        // The point-of-sale program waits for an answer to every file it
        // dropped, a receipt that broke down included.
        answerBrokenReceipt(name);
        throw;
    }
    // The answer of an earlier print, if any, stays as it is.
    if (outcome_ == Outcome::Untold) {
        finishLoad(result, error, ascii, hex, info);
        return result;
    }
    try {
        answer_ = ReceiptReport::content(result, error_, note_);
        answerError_ = report_.write(pathFromWide(name), answer_);
        // The host that handed the file over (IRP4) hears of an answer that
        // is not on the disk; the receipt's own outcome stays as it was.
        if (!answerError_.empty()) {
            info_ += kAnswerNotOnDisk + answerError_ + "\r\n";
        }
    } catch (...) {
        answer_.clear();
        error_ += kReportFailed;
    }
    finishLoad(result, error, ascii, hex, info);
    return result;
}

bool FileProcessor::LoadFiscalReceiptFromStream(const char* text, std::string& error,
                                                std::string& ascii, std::string& hex,
                                                std::string& info) {
    std::lock_guard lock(mutex_);
    clearTexts();
    bool result = false;
    std::string unasked;
    if (PrinterSerial(unasked) && SettleLeftoverFlight() && SettleUnknownCounters()) {
        fiscalReceipt_.setStartHook({});
        result = fiscalReceipt_.LoadReceiptFromStream(text, error_, lastCommandAscii_,
                                                      lastCommandHex_, info_);
        if (result && fiscalReceipt_.settlement().outcome == Receipt::Outcome::Printed) {
            note_ = fiscalReceipt_.settlement().note;
        }
    }
    finishLoad(result, error, ascii, hex, info);
    return result;
}

bool FileProcessor::SettlePending() {
    std::lock_guard lock(mutex_);
    clearTexts();
    std::string unasked;
    const bool settled = PrinterSerial(unasked) && SettleUnknownCounters();
    if (!settled) {
        serial_.reset();
    }
    return settled;
}

void FileProcessor::finishLoad(bool result, std::string& error, std::string& ascii,
                               std::string& hex, std::string& info) {
    // The printer may have been changed while it did not answer.
    if (!result) {
        serial_.reset();
    }
    info_ += journalWarnings_;
    handBack(result, error, ascii, hex, info);
}

bool FileProcessor::InternalLoadReceiptFromFile(const std::optional<ReceiptFile>& file,
                                                int readError, const std::wstring& name,
                                                bool checkRecord) {
    if (startsWith(name, kDisplayPrefix)) {
        error_ += kDisplayRefused;
        return false;
    }
    // Without the record a receipt could print twice: nothing is taken. It
    // is read first, and written only once the file's look has passed: a
    // look that meets damage leaves it as it was. Whatever keeps the record
    // from answering (a lock, an open, a read, even a record that is a link
    // or no database) leaves the file unanswered: it may have printed.
    if (checkRecord && !journal_.checkReading()) {
        return recordFailed(kRecordUnread, true);
    }
    if (!file) {
        error_ += ReceiptFile::refusal(readError);
        return false;
    }
    file_ = file->identity();
    // The printer's flight and owed numbers, kept under its serial number,
    // are settled before the look: the flight may be this file's. When the
    // printer cannot be asked, what the record holds of the file is answered
    // all the same; only a file it holds as new is told the printer's
    // failure.
    std::string unasked;
    if (!PrinterSerial(unasked)) {
        return AnswerUnasked(flightUnasked(unasked));
    }
    if (!SettleLeftoverFlight() || !SettleUnknownCounters()) {
        return outcome_ != Outcome::Untold && AnswerUnasked(flightUnasked(error_));
    }
    const PrintedFileJournal::Lookup lookup = journal_.findPrinted(*file_);
    if (!lookup.read) {
        // It may have printed: refused untouched, to be handed over again
        // once the record can be read.
        return recordFailed(kRecordUnread, true);
    }
    keepJournalWarning();
    // Printed earlier, it prints nothing now: a record that takes no write
    // (a full disk) changes nothing of that answer.
    if (lookup.printed) {
        return AnswerPrintedEarlier(*lookup.printed);
    }
    if (checkRecord) {
        if (!journal_.check()) {
            return recordFailed(journal_.unreadable() ? kRecordUnread : "");
        }
        keepJournalWarning();
    }
    if (startsWith(name, kNonFiscalPrefix)) {
        return RunReceipt(nonFiscalReceipt_, file->bytes());
    }
    return RunReceipt(fiscalReceipt_, file->bytes());
}

bool FileProcessor::PrinterSerial(std::string& failure) {
    if (serial_) {
        return true;
    }
    std::string serial;
    if (!fiscalReceipt_.ReadSerialNumber(serial, failure)) {
        // Another operation holding the printer is refused as a receipt is.
        error_ += failure == Receipt::busyText() ? failure : kSerialUnread + failure;
        return false;
    }
    serial_ = serial;
    return true;
}

bool FileProcessor::AnswerUnasked(const std::string& inFlight) {
    // The printer's serial number is not needed here: a file's entry and
    // its flight are found by its identity on whichever printer they are.
    const PrintedFileJournal::Lookup lookup = journal_.findPrinted(*file_);
    if (lookup.read && lookup.printed) {
        keepJournalWarning();
        error_.clear();
        return AnswerPrintedEarlier(*lookup.printed);
    }
    const PrintedFileJournal::Read<bool> flying =
        lookup.read ? journal_.inFlight(*file_) : PrintedFileJournal::Read<bool>{false, {}};
    if (!flying.read) {
        error_.clear();
        return recordFailed(kRecordUnread, true);
    }
    keepJournalWarning();
    if (flying.value) {
        outcome_ = Outcome::Untold;
        error_ = inFlight;
    }
    return false;
}

bool FileProcessor::RunReceipt(Receipt& receipt, const std::string& bytes) {
    bool flying = false;
    receipt.setStartHook([this, &flying](const Receipt::Counters& before) -> std::string {
        flying = journal_.beginFlight({*file_, before, *serial_});
        keepJournalWarning();
        // A receipt whose flight is not on record could print twice after a
        // crash: it is not started.
        return flying ? std::string() : kFlightUnwritten + journal_.lastError();
    });
    const bool result =
        receipt.LoadReceiptFromBytes(bytes, error_, lastCommandAscii_, lastCommandHex_, info_);
    receipt.setStartHook({});
    const Receipt::Settlement& settlement = receipt.settlement();
    if (result) {
        outcome_ = Outcome::Printed;
        if (settlement.outcome == Receipt::Outcome::Printed) {
            note_ = settlement.note;
        }
        // Kept until the file is gone, so that nothing failing after the
        // print (removing the file, answering) leads to a second one. The
        // record keeps what differed in the print itself; whether its
        // numbers are known it keeps apart, so that an answer written once
        // they are learnt does not say they could not be read.
        if (journal_.markPrinted(
                {*file_, settlement.after, note_, *serial_, settlement.countersKnown})) {
            keepJournalWarning();
        } else {
            // Its flight is on record: the record was written, not left as
            // it was.
            keepWarning(flying ? PrintedFileJournal::withFlightWritten(journal_.lastError())
                               : journal_.lastError());
        }
        if (!settlement.countersKnown) {
            note_ = std::string(PrintedReceiptNote::kNumbersUnknown);
            info_ += note_ + "\r\n";
            countersPending_ = true;
        }
    } else if (flying && settlement.outcome == Receipt::Outcome::Unknown) {
        outcome_ = Outcome::Unknown;
    } else if (flying) {
        journal_.endFlight(*serial_);
        keepJournalWarning();
    }
    return result;
}

bool FileProcessor::SettleLeftoverFlight() {
    const auto look = journal_.flight(*serial_);
    if (!look.read) {
        // A receipt left unsettled may be there: none starts before it is.
        return recordFailed(kRecordUnread, true);
    }
    const std::optional<PrintedFileJournal::Flight>& flight = look.value;
    if (!flight) {
        return true;
    }
    Receipt::Settlement settlement = fiscalReceipt_.SettleLeftoverReceipt(flight->before);
    switch (settlement.outcome) {
        case Receipt::Outcome::Printed:
            // Its print was answered, and only its entry failed.
            if (flight->printedUnrecorded) {
                settlement.note = std::string(PrintedReceiptNote::kPrintedUnrecorded) + " " +
                                  PrintedReceiptNote::numbers(settlement.after.lastReceipt,
                                                              settlement.after.totalReceipts);
            }
            // Unrecorded, the file the flight was for would be found nowhere
            // and print again. The file handed now, not looked up yet, may
            // be that one, or one printed earlier: it is left unanswered.
            if (!journal_.markPrinted(
                    {flight->file, settlement.after, settlement.note, *serial_, true})) {
                return recordFailed(kSettledUnrecorded, true);
            }
            return true;
        case Receipt::Outcome::NotPrinted:
            journal_.endFlight(*serial_);
            keepJournalWarning();
            return true;
        case Receipt::Outcome::Unknown:
            break;
    }
    outcome_ = Outcome::Unknown;
    error_ += "Nu se stie daca bonul fisierului '" + flight->file.path +
              "', ramas neterminat, a fost tiparit. Niciun alt bon nu se trimite pana cand casa "
              "de marcat raspunde.\r\n" +
              settlement.error;
    return false;
}

bool FileProcessor::SettleUnknownCounters() {
    const auto look = journal_.countersUnknown(*serial_);
    if (!look.read) {
        // Numbers may be owed: a receipt sent now would make the printer's
        // counters another receipt's, and they would be taken for them.
        return recordFailed(kRecordUnread, true);
    }
    const std::vector<PrintedFileJournal::PrintedFile>& unknown = look.value;
    if (unknown.empty()) {
        countersPending_ = false;
        return true;
    }
    // No receipt starts on this printer before these numbers are known, so
    // the printer's counters are still those of that receipt; a receipt
    // sent first would make them another's.
    Receipt::Counters after;
    std::string error;
    if (!fiscalReceipt_.ReadCountersNow(after, error)) {
        countersPending_ = true;
        error_ += "Numerele bonului tiparit din fisierul '" + unknown.back().file.path +
                  "' nu au putut fi citite de la casa de marcat; niciun alt bon nu se trimite "
                  "pana cand casa raspunde.\r\n" +
                  error;
        return false;
    }
    for (const auto& printed : unknown) {
        // Still owed after a receipt sent now, they would be asked for
        // then, and be that receipt's.
        if (!journal_.setCounters(printed.file, after)) {
            countersPending_ = true;
            error_ += "Bonul nu a fost trimis: numerele bonului tiparit din fisierul '" +
                      printed.file.path +
                      "', citite de la casa de marcat, nu au putut fi inregistrate in registrul "
                      "bonurilor tiparite. ";
            // Before the file's own look: it may have printed.
            return recordFailed("", true);
        }
    }
    countersPending_ = false;
    return true;
}

bool FileProcessor::AnswerPrintedEarlier(const PrintedFileJournal::PrintedFile& printed) {
    outcome_ = Outcome::PrintedEarlier;
    note_ = PrintedReceiptNote::kPrintedEarlier;
    if (!printed.note.empty()) {
        note_ += " " + printed.note;
    }
    // The point of sale still wants the receipt's number.
    if (!printed.countersKnown) {
        note_ += " " + std::string(PrintedReceiptNote::kNumbersUnknown);
    } else if (!PrintedReceiptNote::givesNumbers(printed.note)) {
        note_ += ' ';
        note_ +=
            PrintedReceiptNote::numbers(printed.after.lastReceipt, printed.after.totalReceipts);
    }
    info_ += note_ + "\r\n";
    return true;
}

bool FileProcessor::recordFailed(const char* why, bool look) {
    error_ += why + journal_.lastError();
    if (journal_.readFailsLong()) {
        if (!error_.empty() && error_.back() == '.') {
            error_.pop_back();
        }
        error_ += kReadsRefusedLong + journal_.databaseFile().string();
    }
    // Only a record that answered tells that a file did not print: a
    // failure before its answer (look), or a read that failed, leaves the
    // file unanswered.
    if (look || journal_.unreadable()) {
        outcome_ = Outcome::Untold;
    }
    return false;
}

void FileProcessor::keepJournalWarning() {
    keepWarning(journal_.lastError());
}

void FileProcessor::keepWarning(const std::string& warning) {
    if (!warning.empty() && journalWarnings_.find(warning) == std::string::npos) {
        journalWarnings_ += warning + "\r\n";
    }
}

void FileProcessor::answerBrokenReceipt(const std::wstring& name) const {
    std::string text = "Unknown exception";
    try {
        std::rethrow_exception(std::current_exception());
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    try {
        report_.GenerateCurrentReceiptReport(name, false, text);
    } catch (...) {
    }
}

void FileProcessor::clearTexts() {
    outcome_ = Outcome::NotPrinted;
    file_.reset();
    note_.clear();
    answer_.clear();
    answerError_.clear();
    journalWarnings_.clear();
    error_.clear();
    lastCommandAscii_.clear();
    lastCommandHex_.clear();
    info_.clear();
}

void FileProcessor::handBack(bool result, std::string& error, std::string& ascii, std::string& hex,
                             std::string& info) const {
    if (!result) {
        error = error_;
        ascii = lastCommandAscii_;
        hex = lastCommandHex_;
    }
    info = info_;
}
