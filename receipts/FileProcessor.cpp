#include "receipts/FileProcessor.h"

#include <exception>
#include <utility>

#include "receipts/PrintedReceiptNote.h"
#include "receipts/WidePath.h"

namespace {

constexpr const wchar_t* kNonFiscalPrefix = L"nf_";
constexpr const wchar_t* kDisplayPrefix = L"display_";
constexpr const char* kDisplayRefused =
    "Numele bonului incepe cu 'display_'. Functionalitate neimplementata.";
constexpr const char* kReportFailed = " Error generating receipt report!";
constexpr const char* kJournalName = "library-printed-files";

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

std::filesystem::path FileProcessor::defaultJournalFile() {
    return PrintedFileJournal::defaultFile(kJournalName);
}

FileProcessor::FileProcessor(FiscalDevice& device, std::wstring answerFolder,
                             std::filesystem::path journalFile)
    : fiscalReceipt_(device),
      nonFiscalReceipt_(device),
      report_(std::move(answerFolder)),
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
    std::lock_guard lock(mutex_);
    clearTexts();
    const std::wstring name = fileNameOf(path);
    bool result = false;
    try {
        result = InternalLoadReceiptFromFile(path, name);
    } catch (...) {
        // The point-of-sale program waits for an answer to every file it
        // dropped, a receipt that broke down included.
        answerBrokenReceipt(name);
        throw;
    }
    try {
        answerError_ = report_.GenerateCurrentReceiptReport(name, result, error_, note_);
    } catch (...) {
        error_ += kReportFailed;
    }
    info_ += journalWarnings_;
    handBack(result, error, ascii, hex, info);
    return result;
}

bool FileProcessor::LoadFiscalReceiptFromStream(const char* text, std::string& error,
                                                std::string& ascii, std::string& hex,
                                                std::string& info) {
    std::lock_guard lock(mutex_);
    clearTexts();
    bool result = false;
    if (SettleLeftoverFlight()) {
        fiscalReceipt_.setStartHook({});
        result = fiscalReceipt_.LoadReceiptFromStream(text, error_, lastCommandAscii_,
                                                      lastCommandHex_, info_);
        if (result && fiscalReceipt_.settlement().outcome == Receipt::Outcome::Printed) {
            note_ = fiscalReceipt_.settlement().note;
        }
    }
    info_ += journalWarnings_;
    handBack(result, error, ascii, hex, info);
    return result;
}

bool FileProcessor::InternalLoadReceiptFromFile(const wchar_t* path, const std::wstring& name) {
    if (startsWith(name, kDisplayPrefix)) {
        error_ += kDisplayRefused;
        return false;
    }
    if (path != nullptr) {
        // Who the file is, read without following a link; a file that
        // cannot be read fails in the receipt with its usual text.
        if (const auto file = tryPathFromWide(path)) {
            std::string ignored;
            file_ = PrintedFileJournal::fingerprint(*file, ignored);
        }
    }
    if (!SettleLeftoverFlight()) {
        return false;
    }
    if (file_) {
        const auto printed = journal_.findPrinted(*file_);
        keepJournalWarning();
        if (printed) {
            return AnswerPrintedEarlier(*printed);
        }
    }
    if (startsWith(name, kNonFiscalPrefix)) {
        return RunReceipt(nonFiscalReceipt_, path);
    }
    return RunReceipt(fiscalReceipt_, path);
}

bool FileProcessor::RunReceipt(Receipt& receipt, const wchar_t* path) {
    bool flying = false;
    receipt.setStartHook([this, &flying](const Receipt::Counters& before) {
        if (file_) {
            flying = journal_.beginFlight({*file_, before, ""});
            keepJournalWarning();
        }
    });
    const bool result =
        receipt.LoadReceiptFromFile(path, error_, lastCommandAscii_, lastCommandHex_, info_);
    receipt.setStartHook({});
    const Receipt::Settlement& settlement = receipt.settlement();
    if (result) {
        outcome_ = Outcome::Printed;
        if (settlement.outcome == Receipt::Outcome::Printed) {
            note_ = settlement.note;
        }
        // Kept until the file is gone, so that nothing failing after the
        // print (removing the file, answering) leads to a second one.
        if (file_) {
            journal_.markPrinted({*file_, settlement.after, note_, "", true});
            keepJournalWarning();
        }
    } else if (flying && settlement.outcome == Receipt::Outcome::Unknown) {
        outcome_ = Outcome::Unknown;
    } else if (flying) {
        journal_.endFlight("");
        keepJournalWarning();
    }
    return result;
}

bool FileProcessor::SettleLeftoverFlight() {
    const auto flight = journal_.flight("");
    keepJournalWarning();
    if (!flight) {
        return true;
    }
    const Receipt::Settlement settlement = fiscalReceipt_.SettleLeftoverReceipt(flight->before);
    switch (settlement.outcome) {
        case Receipt::Outcome::Printed:
            journal_.markPrinted({flight->file, settlement.after, settlement.note, flight->printer, true});
            keepJournalWarning();
            return true;
        case Receipt::Outcome::NotPrinted:
            journal_.endFlight("");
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

bool FileProcessor::AnswerPrintedEarlier(const PrintedFileJournal::PrintedFile& printed) {
    outcome_ = Outcome::PrintedEarlier;
    note_ = PrintedReceiptNote::kPrintedEarlier;
    if (!printed.note.empty()) {
        note_ += " " + printed.note;
    }
    info_ += note_ + "\r\n";
    return true;
}

void FileProcessor::keepJournalWarning() {
    const std::string& warning = journal_.lastError();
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
