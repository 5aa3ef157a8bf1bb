/*
 * Checks the C configuration exports against the shared CFG settings. Integer getters start at
 * fixed defaults and their setters store any value unchanged. The password and name setters keep
 * what fits. The three folder setters store an absolute name, built lexically from the working
 * directory at the moment of the call. A folder or port name that would not fit whole, or whose
 * absolute form cannot be found, is refused with 0 and the old value stays. The fixture resets CFG
 * before and after each test, so no setting written by one test reaches another test's expectation
 * of defaults.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "device/CFG.h"
#include "support/FolderOfLength.h"
#include "support/ReceiptFolder.h"
#include "support/WorkingDirectory.h"

extern "C" {
// The tests pair these by effect: IRC48, IRC54, IRC57 and IRC92 feed IRC1, IRC6, IRC9 and IRC47;
// IRC51, IRC52 and IRC53 feed IRC3, IRC4 and IRC5; and IRC65 to IRC67 feed IRC17 to IRC19.
int IRC1();
int IRC2();
wchar_t* IRC3();
wchar_t* IRC4();
char* IRC5();
int IRC6();
int IRC7();
int IRC8();
int IRC9();
int IRC10();
int IRC11();
int IRC12();
int IRC13();
int IRC14();
int IRC15();
int IRC16();
wchar_t* IRC17();
wchar_t* IRC18();
wchar_t* IRC19();
int IRC20();
int IRC21();
int IRC22();
int IRC23();
int IRC24();
int IRC47();
void IRC48(int);
void IRC49(int);
int IRC51(const wchar_t*);
int IRC52(const wchar_t*);
int IRC53(const char*);
void IRC54(int);
void IRC57(int);
int IRC65(const wchar_t*);
int IRC66(const wchar_t*);
int IRC67(const wchar_t*);
void IRC92(int);
}

namespace {

using receipt_test::folderOfLength;
using receipt_test::TempFolder;
using receipt_test::wide;
using receipt_test::WorkingDirectory;

// The three folder settings, each a setter and its getter.
struct FolderSetting {
    const char* name;
    // Returns 1 when the name was stored and 0 when it was refused, in which case the getter must
    // still show the previous name.
    int (*setter)(const wchar_t*);
    wchar_t* (*getter)();
};
// Each folder test loops over all three pairs, so every case checked holds for each folder setting
// alike.
const FolderSetting kFolders[] = {
    {"IRC65", IRC65, IRC17}, {"IRC66", IRC66, IRC18}, {"IRC67", IRC67, IRC19}};

class ConfigExportsTest : public ::testing::Test {
  protected:
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }
};

TEST_F(ConfigExportsTest, GettersReturnTheDefaults) {
    struct Row {
        const char* name;
        int (*getter)();
        int expected;
    };
    const Row rows[] = {
        {"IRC1", IRC1, 0},          {"IRC2", IRC2, 1},     {"IRC6", IRC6, 115200},
        {"IRC7", IRC7, 500},        {"IRC8", IRC8, 5000},  {"IRC9", IRC9, 500},
        {"IRC10", IRC10, 500},      {"IRC11", IRC11, 500}, {"IRC12", IRC12, 10},
        {"IRC13", IRC13, 1000},     {"IRC14", IRC14, 20},  {"IRC15", IRC15, 12},
        {"IRC16", IRC16, 5},        {"IRC20", IRC20, 1},   {"IRC21", IRC21, 20},
        {"IRC22", IRC22, 30},       {"IRC23", IRC23, 99},  {"IRC24", IRC24, 2},
        {"IRC47", IRC47, 99999999},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.getter(), row.expected) << row.name;
    }
    EXPECT_STREQ(IRC3(), L"");
    EXPECT_STREQ(IRC5(), "");
}

TEST_F(ConfigExportsTest, IntegerSettersStoreAsGiven) {
    IRC48(7);
    // A negative value and a zero are stored as given: no range check replaces them with the
    // defaults of 115200 and 500 asserted above.
    IRC54(-1);
    IRC57(0);
    IRC92(5);
    IRC49(1);
    EXPECT_EQ(IRC1(), 7);
    EXPECT_EQ(IRC6(), -1);
    EXPECT_EQ(IRC9(), 0);
    EXPECT_EQ(IRC47(), 5);
    // IRC49 writes the flag directly, and the three getters after it must still give their
    // defaults.
    EXPECT_EQ(CFG::IS_SIMULATION, 1);
    EXPECT_EQ(IRC22(), 30);
    EXPECT_EQ(IRC20(), 1);
    EXPECT_EQ(IRC21(), 20);
}

TEST_F(ConfigExportsTest, TextSettersKeepWhatFitsAndRefuseNull) {
    wchar_t* password = IRC3();
    // Five characters are accepted with 1, yet only four are kept.
    EXPECT_EQ(IRC51(L"12345"), 1);
    EXPECT_STREQ(IRC3(), L"1234");
    EXPECT_EQ(IRC3(), password) << "the getter must keep handing out the same array";
    // A null text returns 0 and leaves the previous value; the pointer taken before is read again
    // to show the array itself was untouched.
    EXPECT_EQ(IRC51(nullptr), 0);
    EXPECT_STREQ(password, L"1234");
    EXPECT_EQ(IRC51(L"9"), 1);
    EXPECT_STREQ(password, L"9");

    const std::wstring longName(400, L'n');
    EXPECT_EQ(IRC52(longName.c_str()), 1);
    // A 400-character name is accepted with 1 but kept at 247 characters, unlike the folder names,
    // which are refused when they do not fit.
    EXPECT_EQ(std::wstring(IRC4()).size(), 247u);
}

// Hosts in other working directories share the record of printed files: a
// folder keeps the directory it was set in, lexically (no link followed, ".."
// kept).
TEST_F(ConfigExportsTest, AFolderIsKeptAbsoluteFromTheWorkingDirectoryItWasSetIn) {
    // The name is set in one directory and read from another, so the getter's value shows the
    // absolute form was fixed at set time, not resolved when read.
    const TempFolder first;
    const TempFolder second;
    // As the system tells the working directory.
    const std::filesystem::path setIn = std::filesystem::canonical(first.root());
    // Example: from /t/a, "Bonuri" is kept as /t/a/Bonuri and "link/../Bonuri/" as
    // /t/a/link/../Bonuri/, dots and trailing slash included; an empty name stays empty rather
    // than becoming the directory; an absolute name is kept unchanged.
    const struct {
        const wchar_t* given;
        std::wstring kept;
    } names[] = {
        {L"Bonuri", wide(setIn / "Bonuri")},
        {L"", L""},
        {L"link/../Bonuri/", wide(setIn / "link/../Bonuri/")},
        {L"/srv/Bonuri", L"/srv/Bonuri"},
    };
    for (const FolderSetting& folder : kFolders) {
        SCOPED_TRACE(folder.name);
        for (const auto& name : names) {
            {
                const WorkingDirectory here(setIn);
                ASSERT_EQ(folder.setter(name.given), 1) << name.given;
            }
            const WorkingDirectory elsewhere(second.root());
            EXPECT_EQ(std::wstring(folder.getter()), name.kept) << name.given;
        }
        // A name that is no Unicode can be made absolute by nobody.
        const std::wstring kept = folder.getter();
        // The lone high surrogate is refused with 0, and the value read just before it must still
        // be there.
        EXPECT_EQ(folder.setter(L"Bon\xD800uri"), 0);
        EXPECT_EQ(std::wstring(folder.getter()), kept);
    }
}

// No absolute name can be told from a working directory that is gone or whose
// name is no UTF-8: a relative folder is refused there and the old one kept.
TEST_F(ConfigExportsTest, ARelativeFolderIsRefusedWhereTheWorkingDirectoryCannotBeTold) {
    const TempFolder temp;
    const struct {
        const char* name;
        bool removed;
    } directories[] = {{"gone", true}, {"\xFF", false}};
    for (const auto& directory : directories) {
        ASSERT_EQ(IRC65(L"/srv/Bonuri"), 1);
        const std::filesystem::path folder = temp.make(directory.name);
        const WorkingDirectory here(folder);
        if (directory.removed) {
            std::filesystem::remove(folder);
        }
        EXPECT_EQ(IRC65(L"Bonuri"), 0) << directory.name;
        EXPECT_STREQ(IRC17(), L"/srv/Bonuri") << directory.name;
    }
}

// A folder name is kept whole or refused, never cut: a cut one named another
// folder (a relative "Bonuri" set from a long working directory became the
// working directory itself, whose files the watch printed and removed). What
// fits is the absolute form, in the array's wide characters.
TEST_F(ConfigExportsTest, AFolderWhoseAbsoluteNameDoesNotFitIsRefusedNotCut) {
    const TempFolder temp;
    const std::filesystem::path root = std::filesystem::canonical(temp.root());
    // The folder array's length in wide characters, minus the terminator, so the limit counts
    // characters rather than UTF-8 bytes.
    constexpr std::size_t kFits = sizeof CFG::DIRECTOR_SURSA / sizeof(wchar_t) - 1;
    static_assert(kFits == 259);
    const std::wstring bonuri = L"/Bonuri";
    const std::wstring smile = L"\U0001F600";
    const std::wstring pair = L"\xD83D\xDE00";
    // Worked limits: a working directory of 259 - 7 = 252 characters plus "/Bonuri" gives exactly
    // 259, while one more character gives 260 and is refused. The 258-character directory gives
    // 265. A two-byte character counts once. A UTF-16 pair from the host is kept as one wide
    // character, so 1 + 257 + 1 = 259 fits.
    const struct {
        const char* what;
        // Set from there when not empty.
        std::filesystem::path workingDirectory;
        std::wstring given;
        bool fits;
        // The absolute form kept, where it is not what was given.
        std::wstring keptAs = {};
    } cases[] = {
        {"relative, its absolute form fits exactly",
         folderOfLength(root / "a", kFits - bonuri.size(), U'a'), L"Bonuri", true},
        {"relative, one character too long",
         folderOfLength(root / "b", kFits + 1 - bonuri.size(), U'b'), L"Bonuri", false},
        {"relative, from a working directory of 258 bytes",
         folderOfLength(root / "c", kFits - 1, U'c'), L"Bonuri", false},
        {"relative, two-byte characters, fits",
         folderOfLength(root / "d", kFits - bonuri.size(), U'\u0103'), L"Bonuri", true},
        {"relative, two-byte characters, one too long",
         folderOfLength(root / "e", kFits + 1 - bonuri.size(), U'\u0103'), L"Bonuri", false},
        {"absolute, fits exactly", {}, L"/" + std::wstring(kFits - 1, L'd'), true},
        {"absolute, one too long", {}, L"/" + std::wstring(kFits, L'd'), false},
        {"absolute, far too long", {}, L"/" + std::wstring(4000, L'd'), false},
        {"absolute, four-byte characters, fits",
         {},
         L"/" + std::wstring(kFits - 1, smile[0]),
         true},
        {"absolute, four-byte characters, one too long",
         {},
         L"/" + std::wstring(kFits, smile[0]),
         false},
        // A host's UTF-16 pair is one character of the array.
        {"absolute, a surrogate pair last, fits",
         {},
         L"/" + std::wstring(kFits - 2, L'd') + pair,
         true,
         L"/" + std::wstring(kFits - 2, L'd') + smile},
        {"absolute, a surrogate pair last, one too long",
         {},
         L"/" + std::wstring(kFits - 1, L'd') + pair,
         false},
    };
    for (const FolderSetting& folder : kFolders) {
        SCOPED_TRACE(folder.name);
        for (const auto& row : cases) {
            SCOPED_TRACE(row.what);
            // Each case starts from the same absolute folder, so a refusal shows as that value
            // left unchanged.
            ASSERT_EQ(folder.setter(L"/srv/Alt"), 1);
            std::wstring kept = row.keptAs.empty() ? row.given : row.keptAs;
            if (row.workingDirectory.empty()) {
                EXPECT_EQ(folder.setter(row.given.c_str()), row.fits ? 1 : 0);
            } else {
                const WorkingDirectory here(row.workingDirectory);
                EXPECT_EQ(folder.setter(row.given.c_str()), row.fits ? 1 : 0);
                // For a relative name, the expected form joins the working directory, a slash and
                // the given name.
                kept = wide(row.workingDirectory) + L"/" + row.given;
            }
            EXPECT_EQ(std::wstring(folder.getter()), row.fits ? kept : L"/srv/Alt");
            if (row.fits) {
                // Every fitting case fills the array to exactly 259 characters, so the cases sit
                // on either side of the limit.
                EXPECT_EQ(kept.size(), kFits);
            }
        }
    }
}

TEST_F(ConfigExportsTest, APortNameThatDoesNotFitIsRefusedNotCut) {
    EXPECT_EQ(IRC53("ttyUSB0"), 1);
    // A name one byte shorter than the array fits with its terminator; one as long as the array
    // leaves no room for it and is refused.
    const std::string fits(sizeof CFG::SERIAL_PORT - 1, 'p');
    EXPECT_EQ(IRC53(fits.c_str()), 1);
    EXPECT_EQ(std::string(IRC5()), fits);

    const std::string tooLong(sizeof CFG::SERIAL_PORT, 'q');
    EXPECT_EQ(IRC53(tooLong.c_str()), 0);
    EXPECT_EQ(std::string(IRC5()), fits) << "a refused name must leave the old one";
    EXPECT_EQ(IRC53(nullptr), 0);
}

}  // namespace
