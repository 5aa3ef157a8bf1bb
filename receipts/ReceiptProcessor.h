#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "receipts/DirectoryProcessor.h"
#include "receipts/ExportAnaf.h"
#include "receipts/FileProcessor.h"
#include "receipts/ProcessingEvents.h"

class FiscalDevice;

// What the receipt-processor exports reach: single receipts (IRP4, IRP5),
// the folder watch (IRP2, IRP3) and the ANAF export (IRP6 to IRP8). Every
// operation but IRP1 runs under one mutex, catches what its component throws
// and hands back pointers into the processor's own result strings, valid
// until the next IRP4 to IRP7.
class ReceiptProcessor {
  public:
    // The folders are fixed here for the life of the object.
    ReceiptProcessor(FiscalDevice& device, ProcessingEventCallback callback,
                     std::wstring answerFolder, std::wstring watchedFolder);
    ~ReceiptProcessor();
    ReceiptProcessor(const ReceiptProcessor&) = delete;
    ReceiptProcessor& operator=(const ReceiptProcessor&) = delete;

    // The process-wide processor, built by the first call with this call's
    // callback, the printer object that device gives and the folders then in
    // the configuration; later calls return it whatever they pass.
    static ReceiptProcessor& getInstance(ProcessingEventCallback callback,
                                         FiscalDevice& (*device)() = nullptr);

    bool IRP1() { return true; }
    bool IRP2(const wchar_t*& message, const char*& a, const char*& b, const char*& c);
    bool IRP3();
    bool IRP4(const wchar_t* path, const char*& error, const char*& ascii, const char*& hex,
              const char*& info);
    bool IRP5(const char* text, const char*& error, const char*& ascii, const char*& hex,
              const char*& info);
    bool IRP6(const wchar_t* folder, const wchar_t* from, const wchar_t* to, const wchar_t*& error,
              const wchar_t*& info);
    bool IRP7(const wchar_t* folder, int first, int last, const wchar_t*& error,
              const wchar_t*& info);
    void IRP8();

  private:
    void ClearPreviousErrors();
    template <typename Load>
    bool runReceipt(Load&& load, const char* unknownException, const char*& error,
                    const char*& ascii, const char*& hex, const char*& info);
    template <typename Start>
    bool runExport(Start&& start, const wchar_t* unknownException, const wchar_t*& error,
                   const wchar_t*& info);

    FileProcessor fileProcessor_;
    DirectoryProcessor directoryProcessor_;
    ExportAnaf exporter_;
    std::string error_;
    std::string lastCommandAscii_;
    std::string lastCommandHex_;
    std::string info_;
    std::wstring exportError_;
    std::wstring exportInfo_;
    std::mutex mutex_;

    static std::unique_ptr<ReceiptProcessor> instance;
    static std::once_flag initFlag;
};
