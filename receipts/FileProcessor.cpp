#include "receipts/FileProcessor.h"

#include <exception>
#include <utility>

namespace {

constexpr const wchar_t* kNonFiscalPrefix = L"nf_";
constexpr const wchar_t* kDisplayPrefix = L"display_";
constexpr const char* kDisplayRefused =
    "Numele bonului incepe cu 'display_'. Functionalitate neimplementata.";
constexpr const char* kReportFailed = " Error generating receipt report!";

bool startsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

}  // namespace

FileProcessor::FileProcessor(FiscalDevice& device, std::wstring answerFolder)
    : fiscalReceipt_(device), nonFiscalReceipt_(device), report_(std::move(answerFolder)) {}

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
        report_.GenerateCurrentReceiptReport(name, result, error_);
    } catch (...) {
        error_ += kReportFailed;
    }
    handBack(result, error, ascii, hex, info);
    return result;
}

bool FileProcessor::LoadFiscalReceiptFromStream(const char* text, std::string& error,
                                                std::string& ascii, std::string& hex,
                                                std::string& info) {
    std::lock_guard lock(mutex_);
    clearTexts();
    const bool result = fiscalReceipt_.LoadReceiptFromStream(text, error_, lastCommandAscii_,
                                                             lastCommandHex_, info_);
    handBack(result, error, ascii, hex, info);
    return result;
}

bool FileProcessor::InternalLoadReceiptFromFile(const wchar_t* path, const std::wstring& name) {
    if (startsWith(name, kNonFiscalPrefix)) {
        return nonFiscalReceipt_.LoadReceiptFromFile(path, error_, lastCommandAscii_,
                                                     lastCommandHex_, info_);
    }
    if (startsWith(name, kDisplayPrefix)) {
        error_ += kDisplayRefused;
        return false;
    }
    return fiscalReceipt_.LoadReceiptFromFile(path, error_, lastCommandAscii_, lastCommandHex_,
                                              info_);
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
