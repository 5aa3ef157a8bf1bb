/*
 * Runs at most one ANAF export at a time on a worker thread. IRP6 and IRP7 check their input,
 * ExportAnaf_Internal stores the settings under mutex_, and start() launches threadFunction. The
 * worker takes the printer's busy flag, reads the serial number and fiscal code once, turns dates
 * into a Z range if needed, then copies each Z report's bytes into data_, writes them to a file,
 * and finishes with a summary file over the range. running_ and cancel_ are atomics shared between
 * the host's threads and the worker; cancel_ is checked only between printer calls. The last event
 * goes out after the busy flag is released and running_ is cleared.
 */
#include "receipts/ExportAnaf.h"

#include <system_error>

#include "commands/FiscalDevice.h"
#include "commands/RegisterRecords.h"
#include "intake/WholeFileWriter.h"
#include "receipts/AnafFileName.h"
#include "receipts/TextHelpers.h"
#include "receipts/WidePath.h"

namespace {

namespace fs = std::filesystem;

// The texts ending in \r\n are used as heads, followed by the printer's error text from
// deviceError() or by the reason a name part was refused.
constexpr const wchar_t* kBadZRange = L"Indecsii raport Z incorecti!";
constexpr const wchar_t* kAlreadyRunning = L"Exportul Anaf ruleaza deja!";
constexpr const wchar_t* kPrinterBusy =
    L"Exportul Anaf nu poate fi efectuat! O alta operatiune ruleaza in paralel!";
constexpr const wchar_t* kStarted = L"Export Anaf initiat! Fisierele se vor genera in directorul: ";
constexpr const wchar_t* kSerialFailed = L"Eroare la citirea numarului serial!\r\n";
constexpr const wchar_t* kFiscalCodeFailed = L"Eroare la citirea codului fiscal!\r\n";
constexpr const wchar_t* kUnsafeSerial =
    L"Numarul serial contine caractere nepermise in numele fisierelor!";
constexpr const wchar_t* kUnsafeFiscalCode =
    L"Codul fiscal contine caractere nepermise in numele fisierelor!";
constexpr const wchar_t* kFirstFromDateFailed =
    L"Eroare la apelul functiei ReadFirstZReportNumFromDate\r\n";
constexpr const wchar_t* kLastFromDateFailed =
    L"Eroare la apelul functiei ReadLastZReportNumFromDate\r\n";
constexpr const wchar_t* kBadDateRange = L"Indecsii determinati pe baza datelor, incorecti!";
constexpr const wchar_t* kCancelled = L"Export-ul Anaf a fost intrerupt la cerere!";
constexpr const wchar_t* kFinished =
    L"Export-ul Anaf a fost finalizat cu succes! Fisierele sunt in directorul: ";
constexpr const wchar_t* kExceptionHead = L"Eroare la exportul Anaf!";
constexpr const wchar_t* kUnknownException = L"Unknown exception ExportAnaf!";

std::wstring missingFolder(const std::wstring& folder) {
    return L"Exportul Anaf nu poate incepe! Directorul '" + folder + L"' nu exista!";
}

// A null text from the host becomes empty, so no std::wstring is ever built from nullptr.
std::wstring orEmpty(const wchar_t* text) {
    return text != nullptr ? std::wstring(text) : std::wstring();
}

}  // namespace

ExportAnaf::ExportAnaf(FiscalDevice& device, ProcessingEventCallback callback)
    : device_(device), callback_(callback) {}

// Stops a running export and joins its thread through IRP8 before the members that thread uses are
// destroyed.
ExportAnaf::~ExportAnaf() {
    IRP8();
}

bool ExportAnaf::IRP7(const wchar_t* folder, int first, int last, std::wstring& error,
                      std::wstring&) {
    // Refuses zero, negative and reversed ranges: first 5 with last 3 is refused, while 3 and 3
    // exports a single Z report.
    if (!(last >= first && first > 0 && last > 0)) {
        error = kBadZRange;
        return false;
    }
    return ExportAnaf_Internal(folder, nullptr, nullptr, first, last, ByZNumbers, error);
}

bool ExportAnaf::IRP6(const wchar_t* folder, const wchar_t* from, const wchar_t* to,
                      std::wstring& error, std::wstring&) {
    // The dates are not checked here: the printer turns them into Z numbers on the worker, so bad
    // dates come back as an AnafExportError event, not as a false return.
    return ExportAnaf_Internal(folder, from, to, 0, 0, ByDates, error);
}

void ExportAnaf::IRP8() {
    // Taking the same lock as ExportAnaf_Internal means a cancel cannot fall between a new
    // export's settings and its thread being created.
    std::lock_guard lock(mutex_);
    if (running_) {
        cancel_ = true;
    }
    // A callback that cancels from the export thread itself cannot wait for
    // that thread; the export still stops before its next Z report.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
        // The join can last as long as the printer call that is under way, because cancel_ is only
        // looked at between calls.
        thread_.join();
        running_ = false;
    }
}

bool ExportAnaf::ExportAnaf_Internal(const wchar_t* folder, const wchar_t* from, const wchar_t* to,
                                     int first, int last, AnafExportType type,
                                     std::wstring& error) {
    const std::wstring folderText = orEmpty(folder);
    fs::path folderPath;
    // The folder is checked before the lock is taken; isDirectoryText also gives back its path
    // form for targetFor.
    if (!isDirectoryText(folderText, folderPath)) {
        error = missingFolder(folderText);
        return false;
    }
    std::lock_guard lock(mutex_);
    // From the export thread's own callback the export is still running, even
    // while it sends its last event (its thread cannot wait for itself).
    if (running_ || thread_.get_id() == std::this_thread::get_id()) {
        error = kAlreadyRunning;
        return false;
    }
    // The thread of an export that ended by itself may still be returning
    // from its last event; it reads the settings below, so it goes first.
    joinEndedThread();
    folder_ = folderText;
    folderPath_ = std::move(folderPath);
    type_ = type;
    // The fields of the other export type are reset, so the worker never sees a range or dates
    // left over from an earlier export.
    if (type == ByZNumbers) {
        fromDate_.clear();
        toDate_.clear();
        firstZ_ = first;
        lastZ_ = last;
    } else {
        fromDate_ = orEmpty(from);
        toDate_ = orEmpty(to);
        firstZ_ = 0;
        lastZ_ = 0;
    }
    // If the thread cannot be created, start() rethrows; lock_guard still releases mutex_ while
    // the exception propagates.
    start();
    return true;
}

void ExportAnaf::joinEndedThread() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ExportAnaf::start() {
    // cancel_ is cleared before running_ is set, so a cancel aimed at an earlier export does not
    // stop this one.
    cancel_ = false;
    running_ = true;
    try {
        thread_ = std::thread(&ExportAnaf::threadFunction, this);
    } catch (...) {
        running_ = false;
        throw;
    }
}

void ExportAnaf::threadFunction() {
    // When another operation holds the printer, the export ends at once with a single error event
    // and no AnafExportStarted.
    if (!device_.tryTakeBusy()) {
        running_ = false;
        send(EProcessingEvent::AnafExportError, kPrinterBusy);
        return;
    }
    // Preset to the exception head, so a thrown exception only appends its what() text, or the
    // unknown-exception text, to it.
    Outcome outcome{EProcessingEvent::AnafExportError, kExceptionHead};
    try {
        outcome = process_All_Z_Files();
    } catch (const std::exception& e) {
        outcome.text += convertStringToWideString(e.what());
    } catch (...) {
        outcome.text += kUnknownException;
    }
    // The printer is free and the exporter idle before the host hears of the
    // end, so a host that reacts to the last event is not refused as busy.
    device_.releaseBusy();
    running_ = false;
    send(outcome.event, outcome.text);
}

ExportAnaf::Outcome ExportAnaf::process_All_Z_Files() {
    const auto failed = [](std::wstring text) {
        return Outcome{EProcessingEvent::AnafExportError, std::move(text)};
    };
    const Outcome cancelled{EProcessingEvent::AnafExportCancelled, kCancelled};

    // Sent before any printer call, so the host hears of the folder even when reading the identity
    // fails.
    send(EProcessingEvent::AnafExportStarted, kStarted + folder_);
    if (auto failure = readIdentity()) {
        return failed(std::move(*failure));
    }
    // Local copies let rangeFromDates fill in the range without touching firstZ_ and lastZ_.
    int first = firstZ_;
    int last = lastZ_;
    if (type_ == ByDates) {
        if (auto failure = rangeFromDates(first, last)) {
            return *failure;
        }
    }
    if (cancel_) {
        return cancelled;
    }
    // Wide enough that the step past INT_MAX does not overflow.
    for (long long z = first; z <= last; ++z) {
        if (cancel_) {
            break;
        }
        // A failed printer read ends the whole export, while a failed file write only sends an
        // event from process_Single_Z and the loop goes on.
        if (auto failure = process_Single_Z(static_cast<int>(z))) {
            return failed(std::move(*failure));
        }
    }
    // The files written so far stay; without all of them there is no summary.
    if (cancel_) {
        return cancelled;
    }
    // The summary covers the whole range: for first 3 and last 7 it follows the files for 3, 4, 5,
    // 6 and 7.
    if (auto failure = process_Centralizator_Z(first, last)) {
        return failed(std::move(*failure));
    }
    return Outcome{EProcessingEvent::AnafExportFinished, kFinished + folder_};
}

// Each value is kept in its member after it is read and accepted. A failed or refused read leaves
// the member empty, so the next export asks the printer again. A value AnafFileName::isSafePart
// rejects is refused because it becomes part of every file name.
std::optional<std::wstring> ExportAnaf::readIdentity() {
    if (serialNumber_.empty()) {
        const char* serial = nullptr;
        if (!device_.IFD25(serial)) {
            return kSerialFailed + deviceError();
        }
        std::string text = serial != nullptr ? serial : "";
        if (!AnafFileName::isSafePart(text)) {
            return std::wstring(kSerialFailed) + kUnsafeSerial;
        }
        serialNumber_ = std::move(text);
    }
    if (fiscalCode_.empty()) {
        VATNumRes record{};
        if (!device_.IFD40(record)) {
            return kFiscalCodeFailed + deviceError();
        }
        std::string text = record.FiscalCode != nullptr ? record.FiscalCode : "";
        if (!AnafFileName::isSafePart(text)) {
            return std::wstring(kFiscalCodeFailed) + kUnsafeFiscalCode;
        }
        fiscalCode_ = std::move(text);
    }
    return std::nullopt;
}

std::optional<ExportAnaf::Outcome> ExportAnaf::rangeFromDates(int& first, int& last) {
    // Zeroed first so that a failing printer call leaves no stale numbers behind. The start date
    // gives first and the end date gives last, and the result must pass the same checks IRP7
    // applies.
    first = 0;
    last = 0;
    if (!device_.IFD21(fromDate_.c_str(), first)) {
        return Outcome{EProcessingEvent::AnafExportError, kFirstFromDateFailed + deviceError()};
    }
    if (!device_.IFD68(toDate_.c_str(), last)) {
        return Outcome{EProcessingEvent::AnafExportError, kLastFromDateFailed + deviceError()};
    }
    if (!(first > 0 && last > 0 && last >= first)) {
        return Outcome{EProcessingEvent::AnafExportError, kBadDateRange};
    }
    return std::nullopt;
}

std::optional<std::wstring> ExportAnaf::process_Single_Z(int z) {
    // The lambda passes z to the printer as a double; the error head names the same z through
    // AnafFileName::number.
    const Target target = targetFor(AnafFileName::perZ(serialNumber_, fiscalCode_, z));
    const auto read = [&](const unsigned char*& data, unsigned int& length) {
        return device_.IFD11(static_cast<double>(z), data, length);
    };
    if (auto failure = fetchFromPrinter(
            target, read,
            L"Eroare la apelul functiei Anaf_Z_Unic cu indexul: " + AnafFileName::number(z))) {
        return failure;
    }
    // A Z report whose file could not be written is reported and the export
    // goes on with the next one.
    if (auto failure = generareFisier(target)) {
        send(EProcessingEvent::AnafExportError, *failure);
    }
    return std::nullopt;
}

std::optional<std::wstring> ExportAnaf::process_Centralizator_Z(int first, int last) {
    const Target target = targetFor(AnafFileName::summary(serialNumber_, fiscalCode_, first, last));
    const auto read = [&](const unsigned char*& data, unsigned int& length) {
        return device_.IFD10(static_cast<double>(first), static_cast<double>(last), data, length);
    };
    if (auto failure = fetchFromPrinter(
            target, read,
            L"Eroare la apelul functiei Anaf_Z_Centralizator cu indecsii: " +
                AnafFileName::number(first) + L" ," + AnafFileName::number(last))) {
        return failure;
    }
    return generareFisier(target);
}

std::optional<std::wstring> ExportAnaf::fetchFromPrinter(const Target& target,
                                                         const PrinterRead& read,
                                                         const std::wstring& failureHead) {
    // data_ is cleared and the old file removed before the read, so a failed read neither leaves a
    // stale file under this name nor keeps the previous report's bytes for generareFisier.
    data_.clear();
    if (auto failure = stergereFisierExistent(target)) {
        return failure;
    }
    const unsigned char* data = nullptr;
    unsigned int length = 0;
    if (!read(data, length)) {
        return failureHead + L"\r\n" + deviceError();
    }
    // The printer's buffer lasts only until its next command: keep a copy.
    data_.assign(data, data + length);
    return std::nullopt;
}

std::optional<std::wstring> ExportAnaf::stergereFisierExistent(const Target& target) {
    std::error_code error;
    const fs::file_type type = fs::symlink_status(target.path, error).type();
    if (type == fs::file_type::not_found) {
        return std::nullopt;
    }
    // Only a file is replaced: a folder of that name is not the export's to
    // delete. A link is removed itself, never what it points to.
    if (type != fs::file_type::directory && fs::remove(target.path, error) && !error) {
        return std::nullopt;
    }
    return L"Nu s-a putut sterge fisierul ANAF deja existent: '" + target.text + L" '!";
}

std::optional<std::wstring> ExportAnaf::generareFisier(const Target& target) {
    // Zero bytes from the printer are refused instead of being written as an empty file.
    if (data_.empty()) {
        return L"Eroare interna la pregatirea fisierului " + target.text +
               L" !Nu s-au primit date de la casa de marcat!";
    }
    // Written and NotSynced both count as success and lead to the AnafFileWritten event.
    switch (WholeFileWriter::write(target.path, data_)) {
        case WholeFileWriter::Result::CannotCreate:
            return L"Nu s-a putut crea noul fisier ANAF: '" + target.text + L" '!";
        case WholeFileWriter::Result::WriteFailed:
            return L"Eroare la scriere in fisierul ANAF: '" + target.text + L" '!";
        case WholeFileWriter::Result::Written:
        case WholeFileWriter::Result::NotSynced:  // never synced, so never told
            break;
    }
    send(EProcessingEvent::AnafFileWritten, L"A fost generat fisierul: '" + target.text + L" '!");
    return std::nullopt;
}

ExportAnaf::Target ExportAnaf::targetFor(const std::wstring& name) const {
    // The path is built with pathFromWide for the file system, while the text joins folder_ and
    // name with '/' for messages only.
    return Target{folderPath_ / pathFromWide(name), folder_ + L"/" + name};
}

std::wstring ExportAnaf::deviceError() {
    // A null error string from the printer object becomes an empty text.
    const char* text = device_.getExceptionString();
    return convertStringToWideString(text != nullptr ? text : "");
}

// Every caller runs on the export thread, so the host's callback is called there and not on the
// thread that started the export.
void ExportAnaf::send(EProcessingEvent event, const std::wstring& text) const {
    sendProcessingEvent(callback_, event, text);
}
