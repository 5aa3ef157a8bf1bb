/*
 * Wires the receipt processor to its file, folder-watch and export components and serialises the
 * exported calls. getInstance builds one process-wide object through call_once and ties its
 * destruction to a function-local static. runReceipt and runExport share one pattern: lock the
 * mutex, clear every result string, run the component, turn any exception into error text, and
 * hand back pointers into the member strings.
 */
#include "receipts/ReceiptProcessor.h"

#include <cwchar>
#include <exception>
#include <utility>

#include "commands/FiscalDevice.h"
#include "device/CFG.h"
#include "receipts/TextHelpers.h"

namespace {

// Reads a fixed-size configuration buffer as text up to its first NUL, or all N characters when it
// has none, so an unterminated buffer is not read past its end.
template <std::size_t N>
std::wstring configuredFolder(const wchar_t (&folder)[N]) {
    return std::wstring(folder, wcsnlen(folder, N));
}

}  // namespace

std::unique_ptr<ReceiptProcessor> ReceiptProcessor::instance;
std::once_flag ReceiptProcessor::initFlag;

ReceiptProcessor::ReceiptProcessor(FiscalDevice& device, ProcessingEventCallback callback,
                                   std::wstring answerFolder, std::wstring watchedFolder)
    : fileProcessor_(device, answerFolder),
      directoryProcessor_(device, callback, std::move(watchedFolder), answerFolder),
      exporter_(device, callback) {}

ReceiptProcessor::~ReceiptProcessor() {
    // The watch thread prints through the printer object; it ends before
    // anything it uses goes away. The exporter waits for its own thread.
    directoryProcessor_.stop();
}

ReceiptProcessor& ReceiptProcessor::getInstance(ProcessingEventCallback callback,
                                                FiscalDevice& (*device)()) {
    // If building throws, call_once leaves the flag unset, so the next call tries again.
    std::call_once(initFlag, [&] {
        // Without a device getter, the printer's own process-wide instance is used.
        FiscalDevice& printer = device != nullptr ? device() : FiscalDevice::getInstance();
        instance = std::make_unique<ReceiptProcessor>(printer, callback,
                                                      configuredFolder(CFG::DIRECTOR_RASPUNS),
                                                      configuredFolder(CFG::DIRECTOR_SURSA));
        // Built after the printer object, so destroyed before it: the watch
        // and export threads are stopped while the printer still exists.
        struct Release {
            ~Release() { instance.reset(); }
        };
        static const Release release;
    });
    return *instance;
}

// Clears both the receipt strings and the export strings, so a receipt call also empties the
// previous export result, and the reverse.
void ReceiptProcessor::ClearPreviousErrors() {
    error_.clear();
    lastCommandAscii_.clear();
    lastCommandHex_.clear();
    info_.clear();
    exportError_.clear();
    exportInfo_.clear();
}

template <typename Load>
bool ReceiptProcessor::runReceipt(Load&& load, const char* unknownException, const char*& error,
                                  const char*& ascii, const char*& hex, const char*& info) {
    // The lock covers the clearing, the run and the taking of the pointers. After unlock, the
    // pointers stay valid only until the next call clears or rewrites these strings.
    std::lock_guard lock(mutex_);
    ClearPreviousErrors();
    bool result = false;
    try {
        result = load();
    } catch (const std::exception& e) {
        // Whatever the component already wrote into error_ is replaced by the exception's text.
        error_ = e.what();
    } catch (...) {
        error_ = unknownException;
    }
    // The pointers are taken after the catch, so they see the final text whether or not the load
    // threw.
    error = error_.c_str();
    ascii = lastCommandAscii_.c_str();
    hex = lastCommandHex_.c_str();
    info = info_.c_str();
    return result;
}

template <typename Start>
bool ReceiptProcessor::runExport(Start&& start, const wchar_t* unknownException,
                                 const wchar_t*& error, const wchar_t*& info) {
    std::lock_guard lock(mutex_);
    ClearPreviousErrors();
    bool result = false;
    try {
        result = start();
    } catch (const std::exception& e) {
        exportError_ = convertStringToWideString(e.what());
    } catch (...) {
        exportError_ = unknownException;
    }
    error = exportError_.c_str();
    info = exportInfo_.c_str();
    return result;
}

// The watch folder is passed as the configuration holds it now, read again at each start.
bool ReceiptProcessor::IRP2(const wchar_t*& message, const char*& a, const char*& b,
                            const char*& c) {
    std::lock_guard lock(mutex_);
    return directoryProcessor_.start(message, a, b, c, configuredFolder(CFG::DIRECTOR_SURSA));
}

// Always reports success; the destructor also stops the watch.
bool ReceiptProcessor::IRP3() {
    std::lock_guard lock(mutex_);
    directoryProcessor_.stop();
    return true;
}

bool ReceiptProcessor::IRP4(const wchar_t* path, const char*& error, const char*& ascii,
                            const char*& hex, const char*& info) {
    return runReceipt(
        [&] {
            return fileProcessor_.LoadReceiptFromFile(path, error_, lastCommandAscii_,
                                                      lastCommandHex_, info_);
        },
        "Unknown exception ProcessSingleReceipt wchar_t!", error, ascii, hex, info);
}

bool ReceiptProcessor::IRP5(const char* text, const char*& error, const char*& ascii,
                            const char*& hex, const char*& info) {
    return runReceipt(
        [&] {
            return fileProcessor_.LoadFiscalReceiptFromStream(text, error_, lastCommandAscii_,
                                                              lastCommandHex_, info_);
        },
        "Unknown exception ProcessSingleReceipt stream!", error, ascii, hex, info);
}

bool ReceiptProcessor::IRP6(const wchar_t* folder, const wchar_t* from, const wchar_t* to,
                            const wchar_t*& error, const wchar_t*& info) {
    // The exporter writes straight into exportError_ and exportInfo_, the same strings whose
    // pointers runExport hands back.
    return runExport([&] { return exporter_.IRP6(folder, from, to, exportError_, exportInfo_); },
                     L"Unknown exception ExportAnaf_DupaData!", error, info);
}

bool ReceiptProcessor::IRP7(const wchar_t* folder, int first, int last, const wchar_t*& error,
                            const wchar_t*& info) {
    return runExport([&] { return exporter_.IRP7(folder, first, last, exportError_, exportInfo_); },
                     L"Unknown exception ExportAnaf_DupaZ!", error, info);
}

// Holds the mutex so it cannot run alongside another call; unlike the export starts, it leaves the
// result strings as they are.
void ReceiptProcessor::IRP8() {
    std::lock_guard lock(mutex_);
    exporter_.IRP8();
}
