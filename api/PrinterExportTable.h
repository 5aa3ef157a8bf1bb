#pragma once

// The printer operation exports, a row each:
//   X(name, (parameters before message), (arguments of the member), (required pointers))
// A result pointer is passed to the member as the object it points to; the
// required pointers must not be null. Every export adds `const char** message`
// as its last parameter.
// clang-format off
#define KASTRA_PRINTER_EXPORTS(X) \
    X(IFD2, (double a1, OptionPrintLogo a2, OptionAutoOpenDrawer a3, OptionAutoCut a4, OptionExternalDispManagement a5, OptionEnableCurrency a6, OptionUSBHost a7), (a1, a2, a3, a4, a5, a6, a7), ()) \
    X(IFD29, (OptionHeaderLine a1, const wchar_t* a2), (a1, a2), ()) \
    X(IFD53, (const wchar_t* a1), (a1), ()) \
    X(IFD56, (OptionPaymentNum a1, const wchar_t* a2, double* a3), (a1, a2, a3), ()) \
    X(IFD58, (OptionFooterLine a1, const wchar_t* a2), (a1, a2), ()) \
    X(IFD60, (const wchar_t* a1, double a2, double a3, double a4, double a5), (a1, a2, a3, a4, a5), ()) \
    X(IFD62, (double a1, const wchar_t* a2, OptionVATClass a3, double* a4, OptionDepPrice* a5, double* a6, const wchar_t* a7), (a1, a2, a3, a4, a5, a6, a7), ()) \
    X(IFD80, (), (), ()) \
    X(IFD85, (), (), ())
// clang-format on
