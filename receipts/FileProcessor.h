#pragma once

#include <mutex>
#include <string>

#include "receipts/ReceiptFiscal.h"
#include "receipts/ReceiptNonFiscal.h"
#include "receipts/ReceiptReport.h"

class FiscalDevice;

// Runs one receipt at a time, from a file or from a text in memory. A file
// picks its receipt kind by its name ("nf_" non-fiscal, "display_" refused,
// anything else fiscal) and gets its answer file in the answer folder, fixed
// when the processor is built. Loads are strictly one after another; two file
// processors exclude each other only through the printer's busy flag.
class FileProcessor {
  public:
    FileProcessor(FiscalDevice& device, std::wstring answerFolder);

    // On failure error, ascii and hex receive the receipt's texts; on success
    // they are left as they were. info is always written. An exception from
    // the receipt still leaves an answer file behind before it passes on.
    bool LoadReceiptFromFile(const wchar_t* path, std::string& error, std::string& ascii,
                             std::string& hex, std::string& info);
    // One fiscal receipt from memory; no answer file.
    bool LoadFiscalReceiptFromStream(const char* text, std::string& error, std::string& ascii,
                                     std::string& hex, std::string& info);

    const ReceiptReport& report() const noexcept { return report_; }

    // The file name of a receipt path: what follows its last '/'.
    static std::wstring fileNameOf(const wchar_t* path);

  private:
    bool InternalLoadReceiptFromFile(const wchar_t* path, const std::wstring& name);
    void answerBrokenReceipt(const std::wstring& name) const;
    void clearTexts();
    void handBack(bool result, std::string& error, std::string& ascii, std::string& hex,
                  std::string& info) const;

    ReceiptFiscal fiscalReceipt_;
    ReceiptNonFiscal nonFiscalReceipt_;
    ReceiptReport report_;
    std::string error_;
    std::string lastCommandAscii_;
    std::string lastCommandHex_;
    std::string info_;
    std::mutex mutex_;
};
