// Whole receipts through the fiscal and non-fiscal receipt against the
// emulated printer: the commands it received and its journal are the oracle.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "commands/ReceiptOptions.h"
#include "device/CFG.h"
#include "emulator/ReceiptCommands.h"
#include "emulator/ReportCommands.h"
#include "receipts/ReceiptFiscal.h"
#include "receipts/ReceiptNonFiscal.h"
#include "support/EmulatedPrinter.h"

namespace {

using emulator::JournalEntry;

// Command bytes as the emulated printer records them. Every sent() comparison below is written
// with these.
constexpr unsigned char kStatus = 0x20, kVatRates = 0x62, kCurrentReceipt = 0x72, kOpen = 0x30,
                        kOpenNonFiscal = 0x2E, kSale = 0x31, kSubtotal = 0x33, kPayment = 0x35,
                        kClose = 0x38, kCashPayClose = 0x36, kCloseNonFiscal = 0x2F, kCancel = 0x39,
                        kText = 0x37, kCounters = 0x71, kLastZ = 0x73;

const std::string kPaine = "S^Paine^250^2000^buc^A^1";  // 2 x 2.50 in group A

using Bytes = std::vector<unsigned char>;

// An emulated printer that knows the receipt and report commands, with one
// receipt of each kind over it.
struct Bench {
    Bench() {
        emulator::installReceiptCommands(p.printer);
        emulator::installReportCommands(p.printer);
    }

    // Loads text through the receipt's stream entry point. The four result texts stay in the bench
    // for the test to read.
    bool load(Receipt& receipt, const std::string& text) {
        return receipt.LoadReceiptFromStream(text.c_str(), error, ascii, hex, info);
    }
    // The printer commands received from the from-th on, by command byte
    // (pings are no commands).
    Bytes sent(std::size_t from = 0) {
        // A from past the end gives an empty list.
        Bytes bytes;
        const auto commands = p.printer.receivedCommands();
        for (std::size_t i = from; i < commands.size(); ++i) {
            bytes.push_back(commands[i].command);
        }
        return bytes;
    }
    // Receipts the emulator has finished or cancelled, in order.
    const std::vector<JournalEntry>& journal() { return p.printer.state().receipt.journal; }

    EmulatedPrinter p;
    // Both receipts drive the same device, so they share its busy flag with any test that takes
    // it.
    ReceiptFiscal fiscal{p.device};
    ReceiptNonFiscal nonFiscal{p.device};
    std::string error, ascii, hex, info;
};

class ReceiptTest : public ::testing::Test, public Bench {
  protected:
    // CFG holds process-wide settings that tests change, such as PING_MAX_RETRY and IS_SIMULATION.
    // Each test therefore starts and ends from the defaults.
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }
};

TEST_F(ReceiptTest, AWholeReceiptIsPrintedOnceInEitherEncoding) {
    struct Row {
        const char* what;
        std::string text;
    };
    // In the Orvel row, Paine is 2 x 2.50 = 5.00 and Lapte is 1 x 10.00. DP^1000 takes 10.00% off
    // the last sale, from 10.00 to 9.00, so the sales and the P^1^1400 payment both come to 14.00.
    // The FiscalNet row says the same in its own encoding. The mixed row adds a byte-order mark, a
    // comment, blank lines, padding and an accented name that still prints as Paine.
    const std::vector<Row> rows = {
        {"Orvel", kPaine + "\nS^Lapte^1000^1000^l^B^1\nDP^1000\nST^\nP^1^1400\n"},
        {"FiscalNet",
         "H,1,______,_,__;Magazin\r\n"
         "S,1,______,_,__;Paine;2.5;2;0;;A;;;buc\r\n"
         "S,1,______,_,__;Lapte;10;1;0;;B;;;l\r\n"
         "C,1,______,_,__;1;10\r\n"
         "T,1,______,_,__;4;;\r\n"
         "T,1,______,_,__;0;14\r\n"
         "F,1,______,_,__;\r\n"},
        {"mixed, UTF-8, comments and blank lines",
         "\xEF\xBB\xBF# bon de test\r\n\r\nS^P\xC3\xA2ine^250^2000^buc^A^1\r\n"
         "   S,1,______,_,__;Lapte;10;1;0;;B;;;l   \r\n\tDP^1000\r\nST^\r\nP^1^1400"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh Bench per row, so each row's commands and journal start empty.
        Bench b;
        ASSERT_TRUE(b.load(b.fiscal, row.text)) << b.error;
        EXPECT_EQ(
            b.info.rfind("Vanzarile si Platile sunt egale!  Vanzari = 1400, Plati = 1400\r\n", 0),
            0u)
            << b.info;
        // Status read and counters first, then open, one sale per article, subtotal, payment and
        // close. Counters and the last Z follow the print, and the discount line adds no command
        // byte of its own.
        EXPECT_EQ(b.sent(), (Bytes{kStatus, kCounters, kOpen, kSale, kSale, kSubtotal, kPayment,
                                   kClose, kCounters, kLastZ}));
        ASSERT_EQ(b.journal().size(), 1u);
        EXPECT_EQ(b.journal()[0].kind, JournalEntry::Kind::Fiscal);
        EXPECT_EQ(b.journal()[0].lines, (std::vector<std::string>{"Paine 5.00 A", "Lapte 9.00 B"}));
        EXPECT_DOUBLE_EQ(b.journal()[0].total, 14);
        // P^1 is recorded under payment key '0', the same key the cash close uses below.
        EXPECT_DOUBLE_EQ(b.journal()[0].payments.at('0'), 14);
        EXPECT_FALSE(b.p.device.isBusy());
    }
}

TEST_F(ReceiptTest, ACustomerFiscalCodeOpensTheReceiptItself) {
    // The CF line comes first, and no command byte of its own appears for it in the sequence.
    ASSERT_TRUE(load(fiscal, "CF^12345678\n" + kPaine + "\nP^1^500")) << error;
    EXPECT_EQ(sent(),
              (Bytes{kStatus, kCounters, kOpen, kSale, kPayment, kClose, kCounters, kLastZ}));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].customerFiscalCode, "12345678");
}

TEST(ReceiptInfoTest, CommandsSortIntoFiscalOperationsCustomerCodeAndNeutral) {
    using Op = ReceiptInfo::Operation;
    // Ids 0 to 32 are checked. Only 12 is the customer-code command, these listed ids are neutral,
    // and every other id counts as fiscal.
    const std::vector<int> neutral = {7, 10, 11, 13, 14, 15, 16, 17, 18, 19, 20, 24, 25, 28, 29};
    for (int id = 0; id <= 32; ++id) {
        const Op expected = id == 12 ? Op::CustomerFiscalCode
                            : std::find(neutral.begin(), neutral.end(), id) != neutral.end()
                                ? Op::Neutral
                                : Op::Fiscal;
        EXPECT_EQ(ReceiptInfo::classify(static_cast<IDCommanda>(id)), expected) << id;
    }
    EXPECT_TRUE(ReceiptInfo::IsCommentLine(" \t# nota"));
    // A blank line is no comment, and '#' counts only as the first non-blank character.
    EXPECT_FALSE(ReceiptInfo::IsCommentLine("   "));
    EXPECT_FALSE(ReceiptInfo::IsCommentLine("S^#"));
}

TEST_F(ReceiptTest, AReceiptWithoutPaymentIsClosedPayingCash) {
    ASSERT_TRUE(load(fiscal, kPaine)) << error;
    // With no P line, the receipt ends with the single cash pay-and-close command. Its cash
    // payment equals the 5.00 sold.
    EXPECT_EQ(sent(), (Bytes{kStatus, kCounters, kOpen, kSale, kCashPayClose, kCounters, kLastZ}));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_DOUBLE_EQ(journal()[0].payments.at('0'), 5);
}

TEST_F(ReceiptTest, VatRatesResolveAgainstThePrinterOnceAndStornosMoveBelowTheirSale) {
    // 19% and 9% resolve to groups A and B through one VAT-rate read, taken right after the status
    // read. The VS storno is sent after both sales and is printed last, as -1.00 for 1 x 1.00.
    ASSERT_TRUE(load(fiscal,
                     "VS^Paine^100^1000^buc^19%^1\n"
                     "S^Paine^250^2000^buc^19%^1\n"
                     "S^Lapte^1000^1000^l^9%^1\n"
                     "P^1^1400"))
        << error;
    EXPECT_EQ(sent(), (Bytes{kStatus, kVatRates, kCounters, kOpen, kSale, kSale, 0x3C, kPayment,
                             kClose, kCounters, kLastZ}));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].lines,
              (std::vector<std::string>{"Paine 5.00 A", "Lapte 10.00 B", "STORNO Paine -1.00 A"}));
}

// The refusal of a line that would send a character the printer takes as
// something else.
std::string forbidden(const std::string& line) {
    return "Nu s-au gasit comenzi valide!\r\nText cu caracter nepermis (';', '`' in denumirea sau "
           "unitatea articolului, caracter de control sau caracter peste 0xFF) [" +
           line + "].";
}

// Nothing reaches the printer but the status read (and the VAT rates where a
// line gives a rate): the receipt is refused whole.
TEST_F(ReceiptTest, RefusedReceiptsPrintNothing) {
    struct Row {
        bool fiscal;
        std::string text;
        std::string error;
        Bytes sent;
    };
    // DP before any sale and CF after a sale are refused for their position. P^1^400 against 500
    // sold is too far off to correct. Two zero payments of different types are refused, and a
    // non-fiscal receipt refuses any fiscal command.
    const std::vector<Row> rows = {
        {true, "", "Nu exista comenzi in fisier!", {kStatus}},
        {true, " \r\n\t\n", "Nu exista comenzi in fisier!", {kStatus}},
        {true, "# nota\n  # alta nota\n", "Nu s-au gasit comenzi valide!", {kStatus}},
        {true, "hello", "Codare bon invalida pentru comanda: 'hello'", {kStatus}},
        {true, kPaine + "\nTL^x\nS^x\n", "S Invalid command [S^x].", {kStatus}},
        {true,
         "DP^1000\n" + kPaine,
         "Nu exista vanzari anterioare, pentru aplicarea discountului! [DP^1000].",
         {kStatus}},
        {true,
         "TL^a\nDP^1000",
         "Nu s-au gasit comenzi valide!\r\nDiscount should be applied only on S or ST "
         "commands!\r\n [DP^1000].",
         {kStatus}},
        {true,
         kPaine + "\nDP^99999",
         "DP Invalid argument: Received an unsupported value for number argument [DP^99999].",
         {kStatus}},
        {true,
         kPaine + "\nCF^12345678",
         "Nu s-au gasit comenzi valide!\r\nComanda bon fiscal cu CUI este pozitionata incorect, "
         "dupa operatiuni fiscale",
         {kStatus}},
        {true,
         "S^Paine^250^2000^buc^21%^1",
         "Eroare validare comanda: Valoare nesuportata pentru grupa TVA "
         "[S^Paine^250^2000^buc^21%^1].",
         {kStatus, kVatRates}},
        {true,
         kPaine + "\nP^1^400",
         "Vanzarile sunt substantial diferite de Plati, nu se va aplica corectie!  Vanzari = 500, "
         "Plati = 400",
         {kStatus}},
        {true,
         kPaine + "\nP^1^0\nP^2^0",
         "Multiple plati pe zero, cu tip de plata diferit, prezente pe bon!",
         {kStatus}},
        {false,
         "TL^a\n" + kPaine,
         "Command Comanda Vanzare is a fiscal command [S^Paine^250^2000^buc^A^1].",
         {kStatus}},
        {false, "TL^a\nST^", "Command Comanda Subtotal is a fiscal command [ST^].", {kStatus}},
        // The printer splits an article's name from its unit at a grave accent.
        {true, "S^Pai`ne^250^2000^buc^A^1", forbidden("S^Pai`ne^250^2000^buc^A^1"), {kStatus}},
        {true, "S^Paine^250^2000^b`c^A^1", forbidden("S^Paine^250^2000^b`c^A^1"), {kStatus}},
        {true,
         kPaine + "\nVS^Pai`ne^250^1000^buc^A^1",
         forbidden("VS^Pai`ne^250^1000^buc^A^1"),
         {kStatus}},
        {true,
         "S,1,______,_,__;Pai`ne;2.5;2;0;;A;;;buc",
         forbidden("S,1,______,_,__;Pai`ne;2.5;2;0;;A;;;buc"),
         {kStatus}},
        {true,
         "S,1,______,_,__;Paine;2.5;2;0;;A;;;b`c",
         forbidden("S,1,______,_,__;Paine;2.5;2;0;;A;;;b`c"),
         {kStatus}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Bench b;
        // The cast gives both branches the common Receipt base, so one conditional can pass either
        // receipt by reference.
        EXPECT_FALSE(b.load(row.fiscal ? static_cast<Receipt&>(b.fiscal) : b.nonFiscal, row.text));
        EXPECT_EQ(b.error, row.error);
        EXPECT_EQ(b.sent(), row.sent);
        EXPECT_TRUE(b.journal().empty());
        // Even a refused receipt must give the printer back.
        EXPECT_FALSE(b.p.device.isBusy());
    }
}

TEST_F(ReceiptTest, ACommandFailingMidReceiptCancelsTheReceipt) {
    // The text command is answered with a failing status, so the receipt fails after its sale is
    // already on the printer.
    p.printer.inject(emulator::Fault::status(0x31, 0x30).onCommand(kText));
    EXPECT_FALSE(load(fiscal, kPaine + "\nTL^Multumim\nP^1^500"));
    EXPECT_EQ(error.rfind("Command Comanda Text Liber failed:\r\n", 0), 0u) << error;
    // 20 is the length of the trailing cancellation notice.
    EXPECT_EQ(error.substr(error.size() - 20), "Bonul a fost anulat!") << error;
    EXPECT_FALSE(ascii.empty());
    EXPECT_FALSE(hex.empty());
    // After the failed text the receipt reads the status, cancels, then reads counters and the
    // last Z as usual.
    EXPECT_EQ(sent(), (Bytes{kStatus, kCounters, kOpen, kSale, kText, kStatus, kCancel, kCounters,
                             kLastZ}));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].kind, JournalEntry::Kind::Cancelled);
    EXPECT_EQ(journal()[0].lines, std::vector<std::string>{"Paine 5.00 A"});

    // The printer is left clean: the next receipt prints once, on its own.
    ASSERT_TRUE(load(fiscal, kPaine + "\nTL^Multumim\nP^1^500")) << error;
    ASSERT_EQ(journal().size(), 2u);
    EXPECT_EQ(journal()[1].kind, JournalEntry::Kind::Fiscal);
    EXPECT_EQ(journal()[1].lines, (std::vector<std::string>{"Paine 5.00 A", "Multumim"}));
    // The next receipt finds nothing open, so no note about an earlier open receipt appears in
    // info.
    EXPECT_EQ(info.find("deschis anterior"), std::string::npos);
}

TEST_F(ReceiptTest, AFailedOpeningIsNotCancelled) {
    // A failed open leaves nothing to cancel, so no cancel is sent and the error says nothing of
    // cancelling.
    p.printer.inject(emulator::Fault::status(0x31, 0x30).onCommand(kOpen));
    EXPECT_FALSE(load(fiscal, kPaine));
    EXPECT_EQ(error.rfind("Command Open Fiscal Receipt failed:\r\n", 0), 0u) << error;
    EXPECT_EQ(error.find("anula"), std::string::npos) << error;
    EXPECT_EQ(sent(), (Bytes{kStatus, kCounters, kOpen, kStatus, kCounters, kLastZ}));
    EXPECT_TRUE(journal().empty());
}

TEST_F(ReceiptTest, APrinterLostMidReceiptStopsItWithAReason) {
    // Only two ready-wait retries, so the test stays short once the printer stays busy.
    CFG::PING_MAX_RETRY = 2;
    // The printer stays busy after the text line: every later ready-wait fails.
    p.printer.on(kText, [](const emulator::CommandRequest&, emulator::PrinterState& state) {
        state.pingStatus = emulator::WireFormat::kBusy;
        return emulator::Answer::ack();
    });
    EXPECT_FALSE(load(fiscal, kPaine + "\nTL^x\n" + kPaine + "\nP^1^1000"));
    // Nothing after the text line is sent, not even the cancel, because the printer never becomes
    // ready again.
    EXPECT_EQ(sent(), (Bytes{kStatus, kCounters, kOpen, kSale, kText}));
    EXPECT_NE(error.find("Nu exista comunicare cu casa de marcat. Nu s-a putut face anularea "
                         "bonului!\r\n"),
              std::string::npos)
        << error;
    EXPECT_GT(error.find("Nu exista comunicare"), 0u) << "the ready-wait's own reason first";
    EXPECT_FALSE(p.device.isBusy());
}

TEST_F(ReceiptTest, AReceiptLeftOpenEarlierIsCancelledOrClosedFirst) {
    struct Row {
        const char* what;
        bool paymentStarted;
        bool fiscal;
        Bytes sent;
        JournalEntry::Kind previous;
        const char* note;
    };
    // Each row leaves a receipt open with Vechi sold for 3.00 before the load. After a started
    // payment, the earlier receipt is closed by cash and lands as Fiscal; otherwise it is
    // cancelled. The non-fiscal load also reads the current receipt and cancels it before its own
    // opening. In every row the note about the earlier receipt opens info.
    const std::vector<Row> rows = {
        {"fiscal after an open receipt",
         false,
         true,
         {kStatus, kCurrentReceipt, kCancel, kCounters, kOpen, kSale, kCashPayClose, kCounters,
          kLastZ},
         JournalEntry::Kind::Cancelled,
         "Exista un bon fiscal deschis anterior. S-a adaugat comanda de anulare a bonului "
         "precedent!\r\n"},
        {"fiscal after a started payment",
         true,
         true,
         {kStatus, kCurrentReceipt, kCashPayClose, kCounters, kOpen, kSale, kCashPayClose,
          kCounters, kLastZ},
         JournalEntry::Kind::Fiscal,
         "Exista un bon fiscal deschis anterior, cu o plata initializata. S-a adaugat comanda de "
         "inchidere a bonului precedent cu plata cash!\r\n"},
        {"non-fiscal after an open receipt",
         false,
         false,
         {kStatus, kCurrentReceipt, kCancel, kOpenNonFiscal, kText, kCloseNonFiscal},
         JournalEntry::Kind::Cancelled,
         "Exista un bon fiscal deschis anterior. S-a adaugat"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bench b;
        // These direct device calls, made outside any Receipt, leave a receipt open as the row
        // needs.
        ASSERT_TRUE(b.p.device.IFD52(1, L"", OptionFiscalReceiptPrintType_0));
        ASSERT_TRUE(b.p.device.IFD20(L"Vechi", OptionVATClass_A, 3, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr));
        if (row.paymentStarted) {
            ASSERT_TRUE(b.p.device.IFD47(OptionPaymentType_1, 1));
        }
        // Only the commands after the setup are compared.
        const std::size_t before = b.p.printer.receivedCommands().size();
        ASSERT_TRUE(row.fiscal ? b.load(b.fiscal, kPaine) : b.load(b.nonFiscal, "TL^Anunt"))
            << b.error;
        EXPECT_EQ(b.info.rfind(row.note, 0), 0u) << b.info;
        EXPECT_EQ(b.sent(before), row.sent);
        ASSERT_EQ(b.journal().size(), 2u);
        EXPECT_EQ(b.journal()[0].kind, row.previous);
        EXPECT_EQ(b.journal()[0].lines.at(0), "Vechi 3.00 A");
        EXPECT_EQ(b.journal()[1].kind,
                  row.fiscal ? JournalEntry::Kind::Fiscal : JournalEntry::Kind::NonFiscal);
    }
}

TEST_F(ReceiptTest, ANonFiscalReceiptIsWrappedInItsOwnOpeningAndClosing) {
    ASSERT_TRUE(load(nonFiscal, "TL^Buna ziua\nMD^Rand 1^Rand 2\n")) << error;
    // MD sends one text command per row, so two rows plus the TL line make three.
    EXPECT_EQ(sent(), (Bytes{kStatus, kOpenNonFiscal, kText, kText, kText, kCloseNonFiscal}));
    ASSERT_EQ(journal().size(), 1u);
    EXPECT_EQ(journal()[0].kind, JournalEntry::Kind::NonFiscal);
    EXPECT_EQ(journal()[0].lines, (std::vector<std::string>{"Buna ziua", "Rand 1", "Rand 2"}));
    EXPECT_EQ(info, "");
}

TEST_F(ReceiptTest, AnotherPrinterOperationRefusesTheReceiptAtOnce) {
    // Holding the busy flag stands in for another operation. The load must refuse at once, writing
    // nothing to the printer and leaving the other result texts as they were.
    ASSERT_TRUE(p.device.tryTakeBusy());
    error = "e";
    ascii = "a";
    hex = "h";
    info = "i";
    EXPECT_FALSE(load(fiscal, kPaine));
    EXPECT_EQ(error, "Bonul nu a putut fi procesat! Alta operatiune rula in paralel");
    EXPECT_EQ(ascii + hex + info, "ahi");
    EXPECT_TRUE(p.writes().empty());
    EXPECT_TRUE(p.device.isBusy()) << "the other operation still holds the printer";
    p.device.releaseBusy();

    // Once the flag is released, the same receipt prints and gives the flag back.
    ASSERT_TRUE(load(fiscal, kPaine)) << error;
    EXPECT_FALSE(p.device.isBusy());
}

TEST_F(ReceiptTest, AFatalPrinterStateStopsTheReceiptWithTheFirstFaultOfTheTable) {
    auto& status = p.printer.state().reports.extraStatus;
    status[3] |= 1U << 2;  // FM full
    status[1] |= 1U << 2;  // blocking after 24 hours, checked last
    // Both faults are set, but the message names only FM full, the first in the table's order.
    EXPECT_FALSE(load(fiscal, kPaine));
    EXPECT_EQ(error, "Comanda nu va fi trimisa catre casa! Casa are o eroare fatala: FM full.");
    // The fatal state is found from the status read, so nothing else is sent.
    EXPECT_EQ(sent(), Bytes{kStatus});
}

TEST_F(ReceiptTest, ASimulationValidatesWithoutTalkingToThePrinter) {
    // In simulation the receipt is validated and info gets a SIMULARE report, but no byte is
    // written to the printer.
    CFG::IS_SIMULATION = 1;
    ASSERT_TRUE(load(fiscal, "S^Paine^250^2000^buc^9%^1\nP^1^500")) << error;
    EXPECT_EQ(info.rfind("SIMULARE:\r\nVanzarile si Platile sunt egale!  Vanzari = 500", 0), 0u)
        << info;
    // The 9% sale of 2 x 2.50 appears as 500 under VAT group index 2.
    EXPECT_NE(info.find("Val. grupa TVA[2]=\t\t         500"), std::string::npos) << info;
    EXPECT_TRUE(p.writes().empty());
}

TEST_F(ReceiptTest, AFailureInsideTheValidationGivesThePrinterBack) {
    // The rest to pay is past what a payment may hold.
    EXPECT_THROW(load(fiscal, "S^Paine^99999999^2000^buc^A^1\nP^1^0"), std::invalid_argument);
    EXPECT_FALSE(p.device.isBusy());
    EXPECT_EQ(sent(), Bytes{kStatus});
}

TEST_F(ReceiptTest, An8BitReceiptFileEndsAtItsFirstZeroByteAUtf16OneIsReadWhole) {
    // The folder name includes the process id, so concurrent test processes do not share a folder.
    const auto folder =
        std::filesystem::temp_directory_path() / ("kastra-receipt-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "bon.txt";
    {
        std::ofstream file(path, std::ios::binary);
        // The zero byte ends an 8-bit file, so S^x after it is never read. On its own, that line
        // would make the whole receipt refused.
        const std::string text = kPaine + "\r\n" + std::string(1, '\0') + "S^x\r\n";
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    EXPECT_TRUE(fiscal.LoadReceiptFromFile(path.wstring().c_str(), error, ascii, hex, info))
        << error;
    EXPECT_EQ(journal().size(), 1u);

    // A UTF-16 file, little-endian with its byte-order mark, is read whole.
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        const std::string text = "\xFF\xFE" + kPaine + "\r\nST^\r\nP^1^500\r\n";
        // Writing a zero after every byte past the byte-order mark turns the ASCII text into
        // little-endian UTF-16.
        for (std::size_t i = 0; i < text.size(); ++i) {
            file.put(text[i]);
            if (i >= 2) {
                file.put('\0');
            }
        }
    }
    EXPECT_TRUE(fiscal.LoadReceiptFromFile(path.wstring().c_str(), error, ascii, hex, info))
        << error;
    ASSERT_EQ(journal().size(), 2u);
    // Only the sale shows in the journal, since ST and P add no lines of their own.
    EXPECT_EQ(journal()[1].lines, std::vector<std::string>{"Paine 5.00 A"});

    EXPECT_FALSE(fiscal.LoadReceiptFromFile((folder / "lipsa.txt").wstring().c_str(), error, ascii,
                                            hex, info));
    EXPECT_EQ(error, "Nu se poate deschide fisierul!");
    // A missing file, a null path and a folder all give the same open error.
    EXPECT_FALSE(fiscal.LoadReceiptFromFile(nullptr, error, ascii, hex, info));
    EXPECT_EQ(error, "Nu se poate deschide fisierul!");
    EXPECT_FALSE(fiscal.LoadReceiptFromFile(folder.wstring().c_str(), error, ascii, hex, info));
    EXPECT_EQ(error, "Nu se poate deschide fisierul!");
    // Removes the per-process folder and the file left in it.
    std::filesystem::remove_all(folder);
}

}  // namespace
