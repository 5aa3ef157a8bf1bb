/*
 * Checks KastraLibrary in two settings. Against the real built library, all 46 distinct import
 * names must resolve and a setter's value must read back through its getter. Against a missing
 * file or a resolver that knows only IRC13, opening fails or calling the missing export throws
 * KastraLibraryError with a fixed text.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/core/KastraLibrary.h"

namespace {

TEST(KastraLibraryTest, EveryImportResolvesInTheBuiltLibrary) {
    const auto library = KastraLibrary::open(KASTRA_LIBRARY_PATH);
    std::set<std::string> names;
    for (const char* name : KastraLibrary::importNames()) {
        names.insert(name);
        EXPECT_NO_THROW(library->resolve(name)) << name;
    }
    EXPECT_EQ(names.size(), 46u);
    // A call goes through to the library: a setter and its getter.
    const int saved = library->IRC13();
    library->IRC61(1234);
    EXPECT_EQ(library->IRC13(), 1234);
    // Puts the saved value back so the library's setting is as it was for later calls.
    library->IRC61(saved);
}

TEST(KastraLibraryTest, MissingLibraryOrExportIsReported) {
    try {
        KastraLibrary::open("/nonexistent/libKastra.so");
        FAIL() << "no error";
    } catch (const KastraLibraryError& error) {
        EXPECT_STREQ(error.what(), "Error loading libKastra.so");
    }

    // A module without IFD81: the first call raises; bound imports keep working.
    KastraLibrary partial([](const char* name) -> void* {
        return std::string(name) == "IRC13" ? reinterpret_cast<void*>(+[] { return 5; }) : nullptr;
    });
    EXPECT_EQ(partial.IRC13(), 5);
    LastAndTotalReceiptNumRes receipts{};
    const char* msg = nullptr;
    try {
        partial.IFD81(&receipts, &msg);
        FAIL() << "no error";
    } catch (const KastraLibraryError& error) {
        EXPECT_STREQ(error.what(), "Function IFD81 not found in libKastra.so");
    }
    EXPECT_EQ(partial.IRC13(), 5);
}

}  // namespace
