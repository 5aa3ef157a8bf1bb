#pragma once

// The receipt-processor exports as a host declares them, and the folder
// settings the processor reads at the first call of a process.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "api/ReceiptProcessorExportTable.h"
#include "receipts/ProcessingEvents.h"
#include "support/ReceiptFolder.h"

extern "C" {
#define KASTRA_TEST_DECLARE_EXPORT(name, result, parameters, arguments, callback) \
    result name parameters;
KASTRA_RECEIPT_PROCESSOR_EXPORTS(KASTRA_TEST_DECLARE_EXPORT, )
#undef KASTRA_TEST_DECLARE_EXPORT
}

namespace receipt_test {

template <std::size_t N>
void setFolder(wchar_t (&target)[N], const std::filesystem::path& folder) {
    const std::wstring text = wide(folder);
    ASSERT_LT(text.size(), N);
    text.copy(target, text.size());
    target[text.size()] = L'\0';
}

}  // namespace receipt_test
