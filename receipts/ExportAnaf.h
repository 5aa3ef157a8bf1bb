#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "receipts/ProcessingEvents.h"

class FiscalDevice;

// Writes the printer's Z reports as ANAF files (one .p7b per Z report and a
// summary over the range) into a folder the host names. The export runs on a
// thread of its own and holds the printer object's busy flag from start to
// end, so nothing else reaches the printer meanwhile; progress goes to the
// host as events 6 to 10. Cancelling takes effect between two Z reports,
// never during a printer call.
class ExportAnaf {
  public:
    enum AnafExportType { ByDates = 1, ByZNumbers = 2 };

    ExportAnaf(FiscalDevice& device, ProcessingEventCallback callback);
    ~ExportAnaf();
    ExportAnaf(const ExportAnaf&) = delete;
    ExportAnaf& operator=(const ExportAnaf&) = delete;

    // Start an export; false with the refusal in error when it cannot start.
    // info is never written. The dates go to the printer as given.
    bool IRP6(const wchar_t* folder, const wchar_t* from, const wchar_t* to, std::wstring& error,
              std::wstring& info);
    bool IRP7(const wchar_t* folder, int first, int last, std::wstring& error, std::wstring& info);
    // Cancels a running export and waits for its thread.
    void IRP8();

    // An export has been asked to stop (it may still be finishing its Z report).
    bool cancelRequested() const { return cancel_.load(); }

  private:
    // How an export ended: the last event and its text.
    struct Outcome {
        EProcessingEvent event;
        std::wstring text;
    };
    // One file of the export, as the file system and as the host's texts name it.
    struct Target {
        std::filesystem::path path;
        std::wstring text;
    };

    bool ExportAnaf_Internal(const wchar_t* folder, const wchar_t* from, const wchar_t* to,
                             int first, int last, AnafExportType type, std::wstring& error);
    void start();
    void joinEndedThread();
    void threadFunction();
    Outcome process_All_Z_Files();
    // The Z range of an export by dates, or the failure that ends the export.
    std::optional<Outcome> rangeFromDates(int& first, int& last);
    std::optional<std::wstring> readIdentity();
    // These return the failure text that ends the export, nothing to go on.
    std::optional<std::wstring> process_Single_Z(int z);
    std::optional<std::wstring> process_Centralizator_Z(int first, int last);
    // Removes an older file of the target's name and copies the printer's
    // file into data_.
    using PrinterRead = std::function<bool(const unsigned char*& data, unsigned int& length)>;
    std::optional<std::wstring> fetchFromPrinter(const Target& target, const PrinterRead& read,
                                                 const std::wstring& failureHead);
    std::optional<std::wstring> stergereFisierExistent(const Target& target);
    std::optional<std::wstring> generareFisier(const Target& target);

    Target targetFor(const std::wstring& name) const;
    std::wstring deviceError();
    void send(EProcessingEvent event, const std::wstring& text) const;

    FiscalDevice& device_;
    ProcessingEventCallback callback_;
    AnafExportType type_ = ByZNumbers;
    std::wstring fromDate_;
    std::wstring toDate_;
    int firstZ_ = 0;
    int lastZ_ = 0;
    std::wstring folder_;
    std::filesystem::path folderPath_;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    std::vector<unsigned char> data_;
    // Read on the first export and kept: the printer does not change.
    std::string serialNumber_;
    std::string fiscalCode_;
};
