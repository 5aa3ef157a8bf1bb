#pragma once

// The receipt-processor exports, a row each:
//   X(name, result, (parameters), (arguments of the processor's operation), callback)
// callback is what the first call of the process passes to the processor:
// IRP1's argument for IRP1, no callback for every other export. An
// out-parameter reaches the processor through OUT, which stands in for a
// null pointer from the host.
// clang-format off
#define KASTRA_RECEIPT_PROCESSOR_EXPORTS(X, OUT) \
    X(IRP1, bool, (ProcessingEventCallback callback), (), callback) \
    X(IRP2, bool, (const wchar_t** message, const char** a, const char** b, const char** c), (OUT(message), OUT(a), OUT(b), OUT(c)), nullptr) \
    X(IRP3, bool, (), (), nullptr) \
    X(IRP4, bool, (const wchar_t* path, const char** error, const char** ascii, const char** hex, const char** info), (path, OUT(error), OUT(ascii), OUT(hex), OUT(info)), nullptr) \
    X(IRP5, bool, (const char* text, const char** error, const char** ascii, const char** hex, const char** info), (text, OUT(error), OUT(ascii), OUT(hex), OUT(info)), nullptr) \
    X(IRP6, bool, (const wchar_t* folder, const wchar_t* from, const wchar_t* to, const wchar_t** error, const wchar_t** info), (folder, from, to, OUT(error), OUT(info)), nullptr) \
    X(IRP7, bool, (const wchar_t* folder, int first, int last, const wchar_t** error, const wchar_t** info), (folder, first, last, OUT(error), OUT(info)), nullptr) \
    X(IRP8, void, (), (), nullptr)
// clang-format on
