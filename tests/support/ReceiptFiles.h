#pragma once

// Receipt files made for a test of the record of printed files, and their
// identities as the record keeps them; and entries of files not on the disk
// that fill a record.

#include <gtest/gtest.h>

#include <cstdint>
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

// The i-th entry of those that fill a record, of a file not on the disk.
inline PrintedFileJournal::FileIdentity fillingEntry(int i) {
    PrintedFileJournal::FileIdentity file;
    file.device = 77;
    file.inode = 1000 + static_cast<std::uint64_t>(i);
    file.size = 100 + i;
    file.digest.fill(static_cast<unsigned char>(i));
    file.path = "/kastra-mark/bon" + std::to_string(i) + ".txt";
    return file;
}

// The record given `count` such entries, printed: 300 make its table span
// pages, so that a damaged one leaves others that read.
inline void fillRecord(const std::filesystem::path& record, int count) {
    PrintedFileJournal journal(record);
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(journal.markPrinted({fillingEntry(i), {i, i, 1}, "", "SN1"}))
            << journal.lastError();
    }
}

}  // namespace receipt_test
