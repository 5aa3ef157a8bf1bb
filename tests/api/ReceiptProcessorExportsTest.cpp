// A host using the receipt-processor exports IRP1 to IRP8. The first IRP call
// of a process fixes the processor's printer, folders and callback for the
// rest of it, so the tests share one emulated printer and one pair of
// folders; the tests about that first call are a program of their own
// (first_call/).

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "api/PrinterOperation.h"
#include "device/CFG.h"
#include "support/ReceiptProcessorExports.h"

namespace {

using namespace receipt_test;

// Lives as long as the process, like the processor that uses it.
ReceiptRig& processWide() {
    static ReceiptRig shared;
    return shared;
}

class ReceiptProcessorExportsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CFG::resetToDefaults();
        kastra::setExportDevice(&w.p.device);
        setFolder(CFG::DIRECTOR_SURSA, w.in);
        setFolder(CFG::DIRECTOR_RASPUNS, w.answers);
    }
    void TearDown() override {
        IRP3();
        IRP8();
        for (const fs::path& folder : {w.in, w.answers}) {
            for (const auto& entry : fs::directory_iterator(folder)) {
                fs::remove_all(entry.path());
            }
        }
        kastra::setExportDevice(nullptr);
        CFG::resetToDefaults();
    }

    ReceiptRig& w = processWide();
    const char *error = nullptr, *ascii = nullptr, *hex = nullptr, *info = nullptr;
};

TEST_F(ReceiptProcessorExportsTest, AReceiptFileIsPrintedAndAnsweredInTheConfiguredFolder) {
    IRP1(nullptr);
    // Too late: the processor took its folders at the first call.
    const TempFolder other;
    setFolder(CFG::DIRECTOR_RASPUNS, other.root());

    writeFile(w.in / "bon.txt", kFiscalReceipt);
    const std::size_t printed = w.printed();
    ASSERT_TRUE(IRP4(wide(w.in / "bon.txt").c_str(), &error, &ascii, &hex, &info)) << error;
    EXPECT_STREQ(error, "");
    EXPECT_STREQ(ascii, "");
    EXPECT_STREQ(hex, "");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(w.printed(), printed + 1);
    EXPECT_EQ(readFile(w.answers / "bon.txt"), "BONOK = 1\r\n");
    EXPECT_TRUE(fs::is_empty(other.root()));
}

// The receipts that scripts/run hands the application: each encoding prints.
TEST_F(ReceiptProcessorExportsTest, TheExampleReceiptsPrint) {
    std::size_t examples = 0;
    for (const auto& entry : fs::directory_iterator(KASTRA_EXAMPLE_RECEIPTS)) {
        ++examples;
        const fs::path file = w.in / entry.path().filename();
        fs::copy_file(entry.path(), file);
        const std::size_t printed = w.printed();
        EXPECT_TRUE(IRP4(wide(file).c_str(), &error, &ascii, &hex, &info)) << file << ": " << error;
        EXPECT_EQ(w.printed(), printed + 1) << file;
    }
    EXPECT_GE(examples, 2u);
}

TEST_F(ReceiptProcessorExportsTest, ADisplayFileIsRefusedAndAnswered) {
    writeFile(w.in / "display_5.txt", kFiscalReceipt);
    EXPECT_FALSE(IRP4(wide(w.in / "display_5.txt").c_str(), &error, &ascii, &hex, &info));
    EXPECT_STREQ(error, "Numele bonului incepe cu 'display_'. Functionalitate neimplementata.");
    EXPECT_EQ(readFile(w.answers / "display_5.txt"),
              "BONOK = 0\r\nNumele bonului incepe cu 'display_'. Functionalitate "
              "neimplementata.\r\n");
    EXPECT_EQ(readFile(w.in / "display_5.txt"), kFiscalReceipt);
}

TEST_F(ReceiptProcessorExportsTest, AReceiptTextIsPrintedOrRefusedWithoutAnswerFile) {
    EXPECT_FALSE(IRP5(kBadReceipt.c_str(), &error, &ascii, &hex, &info));
    EXPECT_NE(std::string(error).find("grupa TVA"), std::string::npos) << error;
    EXPECT_TRUE(IRP5(kFiscalReceipt.c_str(), &error, &ascii, &hex, &info)) << error;
    EXPECT_STREQ(error, "");
    // A host that wants none of the texts passes no pointers.
    EXPECT_TRUE(IRP5(kFiscalReceipt.c_str(), nullptr, nullptr, nullptr, nullptr));
    EXPECT_FALSE(IRP4(nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(fs::is_empty(w.answers));
}

TEST_F(ReceiptProcessorExportsTest, TheFolderWatchRefusesASecondStartAndStopsPromptly) {
    const wchar_t* message = L"unchanged";
    const char *a = nullptr, *b = nullptr, *c = nullptr;
    ASSERT_TRUE(IRP2(&message, &a, &b, &c));
    EXPECT_STREQ(message, L"unchanged");
    EXPECT_FALSE(IRP2(&message, &a, &b, &c));
    EXPECT_STREQ(message, L"Procesarea ruleza deja!");
    EXPECT_FALSE(IRP2(nullptr, nullptr, nullptr, nullptr));

    auto stopped = std::async(std::launch::async, [] { return IRP3(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    ASSERT_TRUE(IRP2(&message, &a, &b, &c));  // can start again
}

TEST_F(ReceiptProcessorExportsTest, AnExportWithAWrongZRangeIsRefusedAtOnce) {
    const wchar_t* exportError = nullptr;
    const wchar_t* exportInfo = nullptr;
    EXPECT_FALSE(IRP7(wide(w.answers).c_str(), 5, 3, &exportError, &exportInfo));
    EXPECT_STREQ(exportError, L"Indecsii raport Z incorecti!");
    EXPECT_STREQ(exportInfo, L"");
    const std::wstring missing = wide(w.temp.root() / "lipsa");
    EXPECT_FALSE(IRP6(missing.c_str(), L"010125", L"020125", &exportError, &exportInfo));
    EXPECT_EQ(std::wstring(exportError),
              L"Exportul Anaf nu poate incepe! Directorul '" + missing + L"' nu exista!");
    IRP8();
}

}  // namespace
