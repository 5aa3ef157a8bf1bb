/*
 * Stands in for the device library. resolve maps each export name to a captureless function that
 * reads canned answers from the one static State and appends its name and number arguments to it.
 * Installed resets that State and installs a KastraLibrary built on resolve as the process
 * binding; when the guard is destroyed, the previous binding goes back. A test therefore sets
 * fields on state() after constructing the guard and inspects calls and numbers afterwards.
 */
#pragma once

// A device library made of test functions: each export answers from one
// shared state that a test sets up, and records its name and number
// arguments. Installed as the process's binding for the life of the guard.

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/core/KastraLibrary.h"

namespace fake_library {

struct State {
    // A name with no entry, or with an entry set to false, succeeds.
    std::map<std::string, bool> fail;                // export → fails
    // Looked up only when the export fails; without an entry the message is null.
    std::map<std::string, const char*> failMessage;  // export → message on failure (null: none)
    std::vector<std::string> calls;
    // The setters' int arguments and IFD94's enum and byte arguments are stored as doubles too;
    // IFD16 also appends 1 or 0 for whether its text was non-null.
    std::vector<double> numbers;  // double and int arguments, in call order
    std::wstring lastWide;        // last wide text passed in
    std::string port;

    LastAndTotalReceiptNumRes receipts{};
    LastDailyReportInfoRes lastZ{};
    DailyAvailableAmountsRes amounts{};
    const char* devicePassword = "0000";
    std::wstring libraryPassword;
    int zFromDate = 0;
    StatusRes status{};
    std::vector<unsigned char> data;
    // Makes every data-returning export hand out a null pointer and size 0 instead of data.
    bool nullData = false;
    std::string irp4Error;
    std::string irp4Info;
    // Runs inside IRP4, after the file was read: what the printer did.
    std::function<void(State&)> onIrp4;
    std::vector<std::string> irp4Contents;  // the file's bytes at each IRP4
    std::string serial = "ZA123456";
};

// A function-local static, so every export and every test share one State for the life of the
// process.
inline State& state() {
    static State s;
    return s;
}

// Shared tail of the IFD exports: records the call, then reports failure with the configured
// message when fail[name] is true, and otherwise the fixed success text.
inline bool answer(const char* name, const char** msg) {
    State& s = state();
    s.calls.push_back(name);
    if (s.fail.count(name) && s.fail[name]) {
        *msg = s.failMessage.count(name) ? s.failMessage[name] : nullptr;
        return false;
    }
    *msg = "Succes";
    return true;
}

// Hands out a pointer into the buffer of data, so it stays valid only until data is changed or
// reassigned.
inline void giveData(const unsigned char** data, unsigned int* size) {
    const State& s = state();
    *data = s.nullData ? nullptr : s.data.data();
    *size = s.nullData ? 0 : static_cast<unsigned int>(s.data.size());
}

inline void* resolve(const char* name) {
    using namespace std::string_literals;
    // Built once, on the first call. The unary + turns each captureless lambda into a plain
    // function pointer so it can be stored as void*. Because the type is lost here, each parameter
    // list has to match the export's signature.
    static const std::map<std::string, void*> table = {
        {"IFD1", reinterpret_cast<void*>(+[](DailyAvailableAmountsRes* r, const char** m) {
             *r = state().amounts;
             return answer("IFD1", m);
         })},
        {"IFD10", reinterpret_cast<void*>(+[](double a, double b, const unsigned char** d,
                                              unsigned int* n, const char** m) {
             state().numbers.insert(state().numbers.end(), {a, b});
             giveData(d, n);
             return answer("IFD10", m);
         })},
        {"IFD11", reinterpret_cast<void*>(
                      +[](double a, const unsigned char** d, unsigned int* n, const char** m) {
                          state().numbers.push_back(a);
                          giveData(d, n);
                          return answer("IFD11", m);
                      })},
        {"IFD16", reinterpret_cast<void*>(+[](double oper, const wchar_t* pass, double amount,
                                              const wchar_t* text, const char** m) {
             state().numbers.insert(state().numbers.end(), {oper, amount});
             state().lastWide = pass ? pass : L"(null)";
             state().numbers.push_back(text ? 1 : 0);
             return answer("IFD16", m);
         })},
        {"IFD17", reinterpret_cast<void*>(+[](double a, double b, const unsigned char** d,
                                              unsigned int* n, const char** m) {
             state().numbers.insert(state().numbers.end(), {a, b});
             giveData(d, n);
             return answer("IFD17", m);
         })},
        {"IFD21", reinterpret_cast<void*>(+[](const wchar_t* day, int* z, const char** m) {
             state().lastWide = day;
             *z = state().zFromDate;
             return answer("IFD21", m);
         })},
        {"IFD25", reinterpret_cast<void*>(+[](const char** serial, const char** m) {
             *serial = state().serial.c_str();
             return answer("IFD25", m);
         })},
        {"IFD51", reinterpret_cast<void*>(+[](StatusRes* r, const char** m) {
             *r = state().status;
             return answer("IFD51", m);
         })},
        {"IFD68", reinterpret_cast<void*>(+[](const wchar_t* day, int* z, const char** m) {
             // Same shape as IFD21, but answers zFromDate + 3, for example 12 when zFromDate is 9,
             // where IFD21 answers zFromDate itself.
             state().lastWide = day;
             *z = state().zFromDate + 3;
             return answer("IFD68", m);
         })},
        {"IFD80", reinterpret_cast<void*>(+[](const char** m) { return answer("IFD80", m); })},
        {"IFD81", reinterpret_cast<void*>(+[](LastAndTotalReceiptNumRes* r, const char** m) {
             *r = state().receipts;
             return answer("IFD81", m);
         })},
        {"IFD82",
         reinterpret_cast<void*>(+[](double oper, OperatorNamePasswordRes* r, const char** m) {
             state().numbers.push_back(oper);
             // Hands on whatever pointer the test stored in devicePassword; the text is not
             // copied.
             r->OperatorPassword = state().devicePassword;
             return answer("IFD82", m);
         })},
        {"IFD84", reinterpret_cast<void*>(+[](LastDailyReportInfoRes* r, const char** m) {
             *r = state().lastZ;
             return answer("IFD84", m);
         })},
        {"IFD85", reinterpret_cast<void*>(+[](const char** m) { return answer("IFD85", m); })},
        {"IFD86", reinterpret_cast<void*>(+[](double a, double b, const char** m) {
             state().numbers.insert(state().numbers.end(), {a, b});
             return answer("IFD86", m);
         })},
        {"IFD94", reinterpret_cast<void*>(
                      +[](OptionStorageReport o, unsigned char r1, unsigned char r2, double a,
                          double b, const unsigned char** d, unsigned int* n, const char** m) {
                          state().numbers.insert(state().numbers.end(),
                                                 {double(o), double(r1), double(r2), a, b});
                          giveData(d, n);
                          return answer("IFD94", m);
                      })},
        {"IRC3", reinterpret_cast<void*>(+[]() { return state().libraryPassword.c_str(); })},
        {"IRC13", reinterpret_cast<void*>(+[]() {
             state().calls.push_back("IRC13");
             return 7;
         })},
        {"IRC51", reinterpret_cast<void*>(+[](const wchar_t* pass) {
             state().calls.push_back("IRC51");
             // IRC3 returns this string's buffer, which this assignment can replace.
             state().libraryPassword = pass;
             return 1;
         })},
        {"IRC53", reinterpret_cast<void*>(+[](const char* port) {
             state().calls.push_back("IRC53");
             state().port = port;
             return 1;
         })},
#define FAKE_INT_SETTER(name)                        \
    {#name, reinterpret_cast<void*>(+[](int value) { \
         state().calls.push_back(#name);             \
         state().numbers.push_back(value);           \
     })}
        FAKE_INT_SETTER(IRC50),
        FAKE_INT_SETTER(IRC54),
        FAKE_INT_SETTER(IRC57),
        FAKE_INT_SETTER(IRC58),
        FAKE_INT_SETTER(IRC61),
        FAKE_INT_SETTER(IRC62),
#undef FAKE_INT_SETTER
        {"IRP1", reinterpret_cast<void*>(+[](ProcessingEventCallback callback) {
             // Records whether a callback was passed, as IRP1 or IRP1(null), and always reports
             // success.
             state().calls.push_back(callback ? "IRP1" : "IRP1(null)");
             return true;
         })},
        {"IRP4", reinterpret_cast<void*>(+[](const wchar_t* path, const char** error, const char**,
                                             const char**, const char** info) {
             State& s = state();
             s.calls.push_back("IRP4");
             s.lastWide = path;
             // The file at the passed path is read before onIrp4 runs, so irp4Contents shows what
             // it held at the call even if the hook changes it.
             std::ifstream file(std::filesystem::path(path), std::ios::binary);
             s.irp4Contents.emplace_back(std::istreambuf_iterator<char>(file),
                                         std::istreambuf_iterator<char>());
             if (s.onIrp4) {
                 s.onIrp4(s);
             }
             *error = s.irp4Error.c_str();
             *info = s.irp4Info.c_str();
             // Succeeds only when irp4Error is empty; the error and info pointers point into State
             // and stay valid until those strings change.
             return s.irp4Error.empty();
         })},
    };
    const auto found = table.find(name);
    // An unknown name gives null, which the binding turns into an error only when that export is
    // first called, as the partial library in KastraLibraryTest shows.
    return found == table.end() ? nullptr : found->second;
}

// Installs a fresh fake for the guard's life, the previous binding after.
class Installed {
  public:
    Installed() {
        // Resets every field, so failures, calls and answers from an earlier test do not carry
        // over.
        state() = State{};
        previous_ = KastraLibrary::install(std::make_shared<KastraLibrary>(&resolve));
    }
    ~Installed() { KastraLibrary::install(previous_); }
    // Not copyable, since each copy's destructor would reinstall the previous binding.
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

  private:
    std::shared_ptr<KastraLibrary> previous_;
};

}  // namespace fake_library
