// The receipt processor built around the emulated printer: the result texts
// it hands out for single receipts and exports, and the folder watch behind
// IRP2 and IRP3.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "receipts/ReceiptProcessor.h"
#include "support/ReceiptFolder.h"

namespace {

using namespace receipt_test;
using Event = EProcessingEvent;

// Fixture pairing a ReceiptProcessor with the emulated printer rig. It writes answers into the
// answers folder and watches in. The result pointers start at "x", so a test can see whether a
// call wrote them.
class ReceiptProcessorTest : public ::testing::Test, protected ReceiptRig {
  protected:
    EventLog log;
    ReceiptProcessor processor{p.device, EventLog::callback, wide(answers), wide(in)};
    const char *error = "x", *ascii = "x", *hex = "x", *info = "x";
    const wchar_t *exportError = L"x", *exportInfo = L"x";
};

TEST_F(ReceiptProcessorTest, ASuccessfulFileHandsOutEmptyErrorTextsAndItsNotes) {
    writeFile(in / "bon.txt", kFiscalReceipt);
    ASSERT_TRUE(processor.IRP4(wide(in / "bon.txt").c_str(), error, ascii, hex, info)) << error;
    EXPECT_STREQ(error, "");
    EXPECT_STREQ(ascii, "");
    EXPECT_STREQ(hex, "");
    ASSERT_NE(info, nullptr);
    // Each processed file leaves an answer file under the same name. On success it holds BONOK =
    // 1.
    EXPECT_EQ(readFile(answers / "bon.txt"), "BONOK = 1\r\n");
    EXPECT_EQ(printed(), 1u);
}

TEST_F(ReceiptProcessorTest, AFailedFileOrTextHandsOutItsErrorUntilTheNextCall) {
    writeFile(in / "display_1.txt", kFiscalReceipt);
    EXPECT_FALSE(processor.IRP4(wide(in / "display_1.txt").c_str(), error, ascii, hex, info));
    // A name starting with display_ is refused before printing. The refusal goes both to the error
    // text and to the answer file, after BONOK = 0.
    EXPECT_STREQ(error, "Numele bonului incepe cu 'display_'. Functionalitate neimplementata.");
    EXPECT_EQ(readFile(answers / "display_1.txt"),
              "BONOK = 0\r\nNumele bonului incepe cu 'display_'. Functionalitate "
              "neimplementata.\r\n");

    // The next call empties every result text first.
    const char* earlier = error;
    // IRP7 fails on indexes 5 then 3. Before failing, it empties the text that the earlier pointer
    // still refers to.
    EXPECT_FALSE(processor.IRP7(wide(temp.root()).c_str(), 5, 3, exportError, exportInfo));
    EXPECT_STREQ(earlier, "");

    // A receipt passed as text writes no answer file, as the last check shows.
    EXPECT_FALSE(processor.IRP5(kBadReceipt.c_str(), error, ascii, hex, info));
    EXPECT_NE(std::string(error).find("grupa TVA"), std::string::npos) << error;
    ASSERT_TRUE(processor.IRP5(kFiscalReceipt.c_str(), error, ascii, hex, info)) << error;
    EXPECT_STREQ(error, "");
    EXPECT_EQ(printed(), 1u);
    EXPECT_FALSE(fs::exists(answers / "bon.txt"));
}

TEST_F(ReceiptProcessorTest, ExportRefusalsComeBackAsTheExportError) {
    EXPECT_FALSE(processor.IRP7(wide(temp.root()).c_str(), 5, 3, exportError, exportInfo));
    EXPECT_STREQ(exportError, L"Indecsii raport Z incorecti!");
    EXPECT_STREQ(exportInfo, L"");

    const std::wstring missing = wide(temp.root() / "lipsa");
    EXPECT_FALSE(processor.IRP6(missing.c_str(), L"010125", L"020125", exportError, exportInfo));
    EXPECT_EQ(std::wstring(exportError),
              L"Exportul Anaf nu poate incepe! Directorul '" + missing + L"' nu exista!");
    processor.IRP8();  // nothing runs: returns at once
}

TEST_F(ReceiptProcessorTest, TheFolderWatchStartsOnceAndStopsPromptly) {
    const wchar_t* message = L"unchanged";
    const char *a = nullptr, *b = nullptr, *c = nullptr;
    // A successful start leaves the message pointer as it was.
    ASSERT_TRUE(processor.IRP2(message, a, b, c));
    EXPECT_STREQ(message, L"unchanged");
    ASSERT_TRUE(log.waitFor(Event::MonitoringStarted));
    // A second start while the watch runs is refused with a message, and the other outputs stay
    // untouched.
    EXPECT_FALSE(processor.IRP2(message, a, b, c));
    EXPECT_STREQ(message, L"Procesarea ruleza deja!");
    EXPECT_EQ(a, nullptr);

    writeFile(in / "bon.txt", kFiscalReceipt);
    ASSERT_TRUE(log.waitFor(Event::FileProcessed));
    // IRP3 runs on another thread, so a stop that hangs shows up as the ten-second wait timing out
    // instead of blocking the whole test.
    auto stopped = std::async(std::launch::async, [&] { return processor.IRP3(); });
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(stopped.get());
    // MonitoringEnded must be the last event logged once IRP3 returns.
    EXPECT_EQ(log.kinds().back(), Event::MonitoringEnded);
    EXPECT_EQ(readFile(answers / "bon.txt"), "BONOK = 1\r\n");
}

TEST_F(ReceiptProcessorTest, DestroyingTheProcessorStopsARunningWatch) {
    {
        // Leaving this scope destroys the processor, which must end the watch it started before
        // the destructor returns.
        ReceiptProcessor own(p.device, EventLog::callback, wide(answers), wide(in));
        const wchar_t* message = nullptr;
        const char *a = nullptr, *b = nullptr, *c = nullptr;
        ASSERT_TRUE(own.IRP2(message, a, b, c));
        ASSERT_TRUE(log.waitFor(Event::MonitoringStarted));
    }
    EXPECT_EQ(log.kinds().back(), Event::MonitoringEnded);
}

}  // namespace
