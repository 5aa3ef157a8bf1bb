#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>

#include "commands/RegisterRecords.h"
#include "commands/ReportOptions.h"
#include "receipts/ProcessingEvents.h"

// Thrown when the device library cannot be loaded or lacks an export.
class KastraLibraryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The 46 exports of the device library the application calls:
//   X(result, name, (parameters))
// Printer operations end with the library's `message` out-parameter.
// clang-format off
#define ORVEL_KASTRA_IMPORTS(X) \
    X(bool, IFD1, (DailyAvailableAmountsRes* r, const char** msg), (r, msg)) \
    X(bool, IFD10, (double first, double last, const unsigned char** data, unsigned int* size, const char** msg), (first, last, data, size, msg)) \
    X(bool, IFD11, (double z, const unsigned char** data, unsigned int* size, const char** msg), (z, data, size, msg)) \
    X(bool, IFD16, (double oper, const wchar_t* pass, double amount, const wchar_t* text, const char** msg), (oper, pass, amount, text, msg)) \
    X(bool, IFD17, (double first, double last, const unsigned char** data, unsigned int* size, const char** msg), (first, last, data, size, msg)) \
    X(bool, IFD21, (const wchar_t* date, int* z, const char** msg), (date, z, msg)) \
    X(bool, IFD25, (const char** serial, const char** msg), (serial, msg)) \
    X(bool, IFD39, (OptionHeaderLine line, HeaderRes* r, const char** msg), (line, r, msg)) \
    X(bool, IFD40, (VATNumRes* r, const char** msg), (r, msg)) \
    X(bool, IFD42, (double first, double last, const unsigned char** data, unsigned int* size, const char** msg), (first, last, data, size, msg)) \
    X(bool, IFD50, (const wchar_t* text, const char** msg), (text, msg)) \
    X(bool, IFD51, (StatusRes* r, const char** msg), (r, msg)) \
    X(bool, IFD65, (OptionZeroing zeroing, const char** msg), (zeroing, msg)) \
    X(bool, IFD68, (const wchar_t* date, int* z, const char** msg), (date, z, msg)) \
    X(bool, IFD72, (const char** version, const char** msg), (version, msg)) \
    X(bool, IFD77, (const wchar_t* from, const wchar_t* to, const unsigned char** data, unsigned int* size, const char** msg), (from, to, data, size, msg)) \
    X(bool, IFD78, (const wchar_t* from, const wchar_t* to, const unsigned char** data, unsigned int* size, const char** msg), (from, to, data, size, msg)) \
    X(bool, IFD80, (const char** msg), (msg)) \
    X(bool, IFD81, (LastAndTotalReceiptNumRes* r, const char** msg), (r, msg)) \
    X(bool, IFD82, (double oper, OperatorNamePasswordRes* r, const char** msg), (oper, r, msg)) \
    X(bool, IFD84, (LastDailyReportInfoRes* r, const char** msg), (r, msg)) \
    X(bool, IFD85, (const char** msg), (msg)) \
    X(bool, IFD86, (double first, double last, const char** msg), (first, last, msg)) \
    X(bool, IFD87, (const wchar_t* from, const wchar_t* to, const char** msg), (from, to, msg)) \
    X(bool, IFD88, (double first, double last, const char** msg), (first, last, msg)) \
    X(bool, IFD89, (const wchar_t* from, const wchar_t* to, const char** msg), (from, to, msg)) \
    X(bool, IFD90, (double first, double last, const char** msg), (first, last, msg)) \
    X(bool, IFD91, (const wchar_t* from, const wchar_t* to, const char** msg), (from, to, msg)) \
    X(bool, IFD92, (double first, double last, const char** msg), (first, last, msg)) \
    X(bool, IFD93, (const wchar_t* from, const wchar_t* to, const char** msg), (from, to, msg)) \
    X(bool, IFD94, (OptionStorageReport storage, unsigned char receipts, unsigned char reports, double first, double last, const unsigned char** data, unsigned int* size, const char** msg), (storage, receipts, reports, first, last, data, size, msg)) \
    X(bool, IFD95, (OptionStorageReport storage, unsigned char receipts, unsigned char reports, const wchar_t* from, const wchar_t* to, const unsigned char** data, unsigned int* size, const char** msg), (storage, receipts, reports, from, to, data, size, msg)) \
    X(bool, IFD96, (OptionStorageReport storage, unsigned char receipts, unsigned char reports, double first, double last, const unsigned char** data, unsigned int* size, const char** msg), (storage, receipts, reports, first, last, data, size, msg)) \
    X(const wchar_t*, IRC3, (), ()) \
    X(int, IRC13, (), ()) \
    X(void, IRC50, (int value), (value)) \
    X(int, IRC51, (const wchar_t* pass), (pass)) \
    X(int, IRC53, (const char* port), (port)) \
    X(void, IRC54, (int value), (value)) \
    X(void, IRC57, (int value), (value)) \
    X(void, IRC58, (int value), (value)) \
    X(void, IRC61, (int value), (value)) \
    X(void, IRC62, (int value), (value)) \
    X(bool, IRP1, (ProcessingEventCallback callback), (callback)) \
    X(bool, IRP4, (const wchar_t* path, const char** error, const char** ascii, const char** hex, const char** info), (path, error, ascii, hex, info)) \
    X(bool, IRP6, (const wchar_t* folder, const wchar_t* from, const wchar_t* to, const wchar_t** error, const wchar_t** info), (folder, from, to, error, info))
// clang-format on

// The application's binding of the device library. Each import is looked up
// by name on its first call and the address kept for the rest of the process
// (safe from any thread: racing first calls find the same address). Calls
// pass their arguments through unchanged; converting what comes back is the
// caller's business, before its next call into the library (library-owned
// texts are only valid until then).
class KastraLibrary {
  public:
    // Looks a name up; null when the module has no such export.
    using Resolver = std::function<void*(const char* name)>;

    // A binding over any resolver (tests hand in their own functions).
    // `moduleName` names the library in error texts.
    explicit KastraLibrary(Resolver resolver, QString moduleName = QStringLiteral("libKastra.so"));
    ~KastraLibrary();
    KastraLibrary(const KastraLibrary&) = delete;
    KastraLibrary& operator=(const KastraLibrary&) = delete;

    // Maps the library at `path` into the process (the handle is never
    // released). Throws KastraLibraryError("Error loading libKastra.so").
    static std::shared_ptr<KastraLibrary> open(const QString& path);

    // The process's binding. Throws KastraLibraryError when none is installed.
    static KastraLibrary& instance();
    static std::shared_ptr<KastraLibrary> instancePtr();
    // Installs the process's binding (start-up, or a test's fake); returns the
    // previous one.
    static std::shared_ptr<KastraLibrary> install(std::shared_ptr<KastraLibrary> library);

    // The address of any export; throws KastraLibraryError naming the export
    // when the module lacks it.
    void* resolve(const char* name) const;

    // The names of the 46 imports, in table order.
    static const std::array<const char*, 46>& importNames();

#define ORVEL_DECLARE_IMPORT(result, name, params, args) result name params;
    ORVEL_KASTRA_IMPORTS(ORVEL_DECLARE_IMPORT)
#undef ORVEL_DECLARE_IMPORT

  private:
    void* bound(std::size_t index, const char* name);

    Resolver resolver_;
    QString moduleName_;
    std::array<std::atomic<void*>, 46> slots_{};
};
