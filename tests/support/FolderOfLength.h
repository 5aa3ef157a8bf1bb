#pragma once

// A folder whose absolute name has an exact length, for the limits of the
// folder settings.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace receipt_test {

// A folder made under root whose absolute name is length characters long, the
// characters added being filler: the settings count characters, whatever their
// bytes in UTF-8. root is given as the system tells it (no link on the way).
inline std::filesystem::path folderOfLength(const std::filesystem::path& root, std::size_t length,
                                            char32_t filler) {
    std::u32string name = root.u32string();
    EXPECT_GT(length, name.size() + 1);
    while (name.size() < length) {
        // Parts of at most 50 characters stay within a file name's 255 bytes;
        // none is left one character short.
        std::size_t part = std::min<std::size_t>(length - name.size() - 1, 50);
        if (length - name.size() - 1 - part == 1) {
            --part;
        }
        name += U'/' + std::u32string(part, filler);
    }
    std::filesystem::create_directories(name);
    return name;
}

}  // namespace receipt_test
