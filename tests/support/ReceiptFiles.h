#pragma once

// Receipt files made for a test of the record of printed files, and their
// identities as the record keeps them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "intake/PrintedFileJournal.h"
#include "support/ReceiptFolder.h"

namespace receipt_test {

// "bon<i>.txt" for each i below `count`, made in `folder`.
inline std::vector<PrintedFileJournal::FileIdentity> makeReceiptFiles(
    const std::filesystem::path& folder, int count) {
    std::vector<PrintedFileJournal::FileIdentity> identities;
    for (int i = 0; i < count; ++i) {
        const std::filesystem::path file = folder / ("bon" + std::to_string(i) + ".txt");
        writeFile(file, "bon " + std::to_string(i) + "\n");
        std::string error;
        const auto identity = PrintedFileJournal::fingerprint(file, error);
        if (!identity) {
            ADD_FAILURE() << error;
            return identities;
        }
        identities.push_back(*identity);
    }
    return identities;
}

}  // namespace receipt_test
