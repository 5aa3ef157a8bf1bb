// Amount validation of fiscal receipts: the recomputed totals, the repairs
// (storno moved down, payment corrected) and the refusals, on command lists
// built by hand.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/CFG.h"
#include "receipts/ComandaPlata.h"
#include "receipts/ComandaStornoVanzare.h"
#include "receipts/ComandaSubtotal.h"
#include "receipts/ComandaTextLiber.h"
#include "receipts/ComandaVanzare.h"
#include "receipts/ReceiptValidator.h"
#include "receipts/Vanzari.h"
#include "support/EmulatedPrinter.h"

namespace {

using List = ReceiptValidator::CommandList;
using std::nullopt;
using std::optional;

// Fixture that builds a receipt's command list by hand, one helper per command kind, and runs the
// validator over it; after validate(), the text of a refusal is read from error and the summary of
// an accepted receipt from info.
class ReceiptValidatorTest : public ::testing::Test {
  public:
    // The configuration is reset before and after each test because PaymentsAgainstSales writes
    // CFG::PRAG_DIFERENTE, and that threshold must not carry over into the next test.
    void SetUp() override { CFG::resetToDefaults(); }
    void TearDown() override { CFG::resetToDefaults(); }

    // Price in hundredths, quantity in thousandths, percent in hundredths of a
    // percent (negative: a discount), value in hundredths.
    void sale(std::int32_t price, std::int32_t quantity, char vat = 'A',
              optional<std::int32_t> percent = nullopt, optional<std::int32_t> value = nullopt) {
        // Every command is built on the emulated printer's device, and the list takes ownership of
        // it.
        auto command = std::make_unique<ComandaVanzare>(p.device);
        fill(*command, price, quantity, vat, percent, value);
        list.push_back(std::move(command));
    }
    void storno(std::int32_t price, std::int32_t quantity, char vat = 'A') {
        auto command = std::make_unique<ComandaStornoVanzare>(p.device);
        // Callers pass a positive price and the storno line stores its negation, so storno(500,
        // 1000) holds price -500, which is the value the refusal messages report.
        fill(*command, -price, quantity, vat, nullopt, nullopt);
        list.push_back(std::move(command));
    }
    void subtotal(optional<std::int32_t> percent = nullopt,
                  optional<std::int32_t> value = nullopt) {
        auto command = std::make_unique<ComandaSubtotal>(p.device);
        // Fields that are left unset mean no adjustment; APlainSubtotalChangesNothing checks that
        // an unset field, a zero percent and a zero value all behave the same.
        if (percent) {
            command->discountPercent.setValue(*percent);
        }
        if (value) {
            command->discountValue.setValue(*value);
        }
        list.push_back(std::move(command));
    }
    // Returns a raw pointer into the list so a test can read the amount after the validator has
    // corrected it; the pointer stays valid only until list is cleared.
    ComandaPlata* pay(optional<std::int32_t> amount, OptionPaymentType type = OptionPaymentType_0) {
        auto command = std::make_unique<ComandaPlata>(p.device);
        command->paymentType = type;
        command->paymentTypeGiven = true;
        // With no amount the payment has no value set, and the validator then fills in whatever is
        // still owed (see the "no amount pays the rest" row).
        if (amount) {
            command->amount.setValue(*amount);
        }
        ComandaPlata* payment = command.get();
        list.push_back(std::move(command));
        return payment;
    }
    void text() { list.push_back(std::make_unique<ComandaTextLiber>(p.device)); }

    // Validates the list in place: storno lines may be reordered and payment amounts rewritten,
    // and the messages land in error and info.
    bool validate() { return validator.ValidateReceiptAmmounts(list); }

    // Command ids in list order, used to check where a storno ended up after validation.
    std::vector<IDCommanda> kinds() const {
        std::vector<IDCommanda> result;
        for (const auto& command : list) {
            result.push_back(command->id);
        }
        return result;
    }

    EmulatedPrinter p;
    List list;
    std::string error;
    std::string info;
    // The validator is declared after error and info, so both strings already exist when it is
    // constructed with them.
    ReceiptValidator validator{error, info};

  private:
    // Shared by sale and storno: sets the name, price, quantity and VAT group, and sets a discount
    // field only when a value is given.
    static void fill(ComandaBazaVanzare& line, std::int32_t price, std::int32_t quantity, char vat,
                     optional<std::int32_t> percent, optional<std::int32_t> value) {
        line.name = "x";
        line.price.setValue(price);
        line.quantity.setValue(quantity);
        line.vatGroup.setValue(std::string(1, vat));
        if (percent) {
            line.discountPercent.setValue(*percent);
        }
        if (value) {
            line.discountValue.setValue(*value);
        }
    }
};

// Expected info line for one VAT group; total and adjustment are passed already padded to twelve
// characters, exactly as the validator writes them.
std::string groupLine(int group, const std::string& total, const std::string& adjustment) {
    return "Val. grupa TVA[" + std::to_string(group) + "]=\t\t" + total +
           "\t\tAdaos/Discount aplicat =\t\t" + adjustment + "\r\n";
}

// Without any payment the sales total is shown as both sides: 250 x 2.000 gives 500 in group 1 and
// 1000 less 10 % gives 900 in group 2, so both are 1400, and the four empty groups are still
// listed.
TEST_F(ReceiptValidatorTest, AReceiptWithoutPaymentsIsTakenAsPaidAndSummedPerGroup) {
    sale(250, 2000, 'A');          // 5.00
    sale(1000, 1000, 'B', -1000);  // 10.00 less 10 % = 9.00
    ASSERT_TRUE(validate()) << error;
    const std::string zero = "           0";
    EXPECT_EQ(info, "Vanzarile si Platile sunt egale!  Vanzari = 1400, Plati = 1400\r\n" +
                        groupLine(1, "         500", zero) + groupLine(2, "         900", zero) +
                        groupLine(3, zero, zero) + groupLine(4, zero, zero) +
                        groupLine(5, zero, zero) + groupLine(6, zero, zero));
    EXPECT_EQ(error, "");
}

// Every division rounds to the nearest hundredth, halves away from zero, the
// way the printer books a line; the receipt then balances to the unit.
TEST_F(ReceiptValidatorTest, LineValuesRoundHalvesAwayFromZero) {
    struct Row {
        std::int32_t price, quantity;
        optional<std::int32_t> percent, value;
        std::int64_t expected;
    };
    const std::vector<Row> rows = {
        {125, 500, nullopt, nullopt, 63},                       // 0.625 -> 0.63
        {125, 300, nullopt, nullopt, 38},                       // 0.375 -> 0.38
        {1, 499, nullopt, nullopt, 0},                          // 0.00499 -> 0.00
        {333, 3000, -1000, nullopt, 899},                       // 9.99 less 10 %: 0.999 -> 1.00
        {1005, 1000, -5000, nullopt, 502},                      // 10.05 less 5.025 -> 5.03
        {1000, 1000, 1550, -300, 855},                          // 10.00 + 1.55 - 3.00
        {99999999, 99999999, nullopt, nullopt, 9999999800000},  // no 64-bit product lost
    };
    // A line's value is price x quantity / 1000, rounded; for example 125 x 500 / 1000 = 62.5,
    // which rounds to 63. VAT group C lands in groupTotals[2].
    for (const Row& row : rows) {
        list.clear();
        sale(row.price, row.quantity, 'C', row.percent, row.value);
        Vanzari sales(error);
        // Adds the sale directly to a Vanzari, without going through the validator, so the value
        // of a single line can be checked on its own.
        ASSERT_TRUE(sales.adaugaVanzare(static_cast<ComandaVanzare&>(*list.front())));
        EXPECT_EQ(sales.total, row.expected) << row.price << " x " << row.quantity;
        EXPECT_EQ(sales.groupTotals[2], row.expected);
    }
    // mulDivRounded(a, b, c) rounds a x b / c with halves going away from zero, whatever the sign:
    // -0.5 becomes -1 and -1.5 becomes -2.
    EXPECT_EQ(mulDivRounded(-1, 500, 1000), -1);
    EXPECT_EQ(mulDivRounded(1, 500, -1000), -1);
    EXPECT_EQ(mulDivRounded(-3, 1, 2), -2);
    EXPECT_EQ(mulDivRounded(INT64_MAX, 10000, 10000), INT64_MAX);
    // A result that does not fit in 64 bits throws overflow_error instead of wrapping around.
    EXPECT_THROW(mulDivRounded(INT64_MAX, 2, 1), std::overflow_error);
    // The product passes 64 bits and still divides exactly.
    EXPECT_EQ(mulDivRounded(INT64_MAX, 3, 3), INT64_MAX);
    EXPECT_EQ(mulDivRounded(INT64_MIN, 7, 7), INT64_MIN);
    EXPECT_EQ(mulDivRounded(99999999999LL, 99999999999LL, 99999999999LL), 99999999999LL);
}

// The -100 is split by each group's share of 3000, which gives 33 per group with one unit left
// over; since the three groups are equal, the extra unit goes to group 1, and the receipt is paid
// with 3000 - 100 = 2900.
TEST_F(ReceiptValidatorTest, SubtotalValueIsSpreadOverTheGroupsWithTheRemainderOnTheLargest) {
    sale(1000, 1000, 'A');
    sale(1000, 1000, 'B');
    sale(1000, 1000, 'C');
    subtotal(nullopt, -100);
    pay(2900);
    ASSERT_TRUE(validate()) << error;
    EXPECT_NE(info.find(groupLine(1, "         966", "         -34")), std::string::npos) << info;
    EXPECT_NE(info.find(groupLine(2, "         967", "         -33")), std::string::npos);
    EXPECT_NE(info.find(groupLine(3, "         967", "         -33")), std::string::npos);
}

// Group 1 ends at 1000 - 100 + 200 = 1100 and group 2 at 505 - 51 = 454, so the total is 1554.
TEST_F(ReceiptValidatorTest, SubtotalPercentFallsOnEveryLineBeforeIt) {
    sale(1000, 1000, 'A');
    sale(505, 1000, 'B');
    subtotal(-1000);       // -1.00, and -0.505 -> -0.51
    sale(200, 1000, 'A');  // after the subtotal: not discounted
    pay(1554);
    ASSERT_TRUE(validate()) << error;
    EXPECT_NE(info.find("Vanzari = 1554"), std::string::npos) << info;
    EXPECT_NE(info.find(groupLine(1, "        1100", "        -100")), std::string::npos) << info;
    EXPECT_NE(info.find(groupLine(2, "         454", "         -51")), std::string::npos) << info;
}

TEST_F(ReceiptValidatorTest, PaymentsAgainstSales) {
    struct Row {
        const char* what;
        int threshold;
        std::int32_t sales;
        std::vector<optional<std::int32_t>> payments;
        bool valid;
        std::vector<std::int32_t> paid;  // amounts after validation
        const char* message;             // start of error (refused) or info (accepted)
    };
    const std::vector<Row> rows = {
        {"exact", 99, 1000, {400, 600}, true, {400, 600}, "Vanzarile si Platile sunt egale! "},
        {"no amount pays the rest",
         99,
         1000,
         {300, nullopt},
         true,
         {300, 700},
         "Vanzarile si Platile sunt egale! "},
        {"zero amount pays the rest",
         99,
         1000,
         {0, 250},
         true,
         {750, 250},
         "Vanzarile si Platile sunt egale! "},
        {"overpaid within the threshold",
         99,
         950,
         {1000},
         true,
         {950},
         "ATENTIONARE!\r\nValoarea platii: 1000, este diferita de suma vanzarilor calculate: "
         "950\r\nVanzarile si Platile au fost egalizate! Vanzari = 950, Plati = 950\r\n"},
        {"underpaid by the threshold", 99, 1000, {901}, true, {1000}, "ATENTIONARE!\r\n"},
        {"first payment that stays positive takes it",
         99,
         980,
         {30, 1000},
         true,
         {30, 950},
         "ATENTIONARE!\r\n"},
        {"one over the threshold",
         99,
         1000,
         {900},
         false,
         {900},
         "Vanzarile sunt substantial diferite de Plati, nu se va aplica corectie!  Vanzari = "
         "1000, Plati = 900"},
        {"overpaid past the threshold",
         99,
         1000,
         {1100},
         false,
         {1100},
         "Vanzarile sunt substantial diferite de Plati"},
        {"a larger threshold", 200, 1000, {900}, true, {1000}, "ATENTIONARE!\r\n"},
        {"no threshold", 0, 1000, {999}, false, {999}, "Vanzarile sunt substantial diferite"},
        {"payments too small for it are skipped",
         99,
         1000,
         {10, 10, 1030},
         true,
         {10, 10, 980},
         "ATENTIONARE!\r\n"},
        {"no payment can take it",
         99,
         0,
         {40, 40},
         false,
         {40, 40},
         "Vanzarile sunt substantial diferite"},
    };
    // Each row rebuilds a receipt with one sale against its payments, under its own threshold.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CFG::PRAG_DIFERENTE = row.threshold;
        list.clear();
        // A quantity of 1000 is one unit, so the line's value equals row.sales.
        sale(row.sales, 1000);
        std::vector<ComandaPlata*> payments;
        for (const auto& amount : row.payments) {
            // Each payment gets its own type, OptionPaymentType_0 plus its index.
            payments.push_back(
                pay(amount, static_cast<OptionPaymentType>(OptionPaymentType_0 + payments.size())));
        }
        EXPECT_EQ(validate(), row.valid);
        const std::string& text = row.valid ? info : error;
        // rfind with position 0 checks that the text starts with row.message.
        EXPECT_EQ(text.rfind(row.message, 0), 0u) << text;
        for (std::size_t i = 0; i < payments.size(); ++i) {
            // A refused receipt keeps its amounts; an accepted one shows the correction. For
            // example, for 980 against 30 + 1000 the 50 surplus cannot come out of the 30, so the
            // 1000 becomes 950.
            EXPECT_EQ(payments[i]->amount.value, row.paid[i]) << "payment " << i;
        }
    }
}

// Each row builds its receipt through a lambda on the fixture and expects validate() to refuse it
// with exactly this error text.
TEST_F(ReceiptValidatorTest, Refusals) {
    struct Row {
        const char* what;
        std::function<void(ReceiptValidatorTest&)> build;
        const char* error;
    };
    const std::vector<Row> rows = {
        {"two zero payments of one type",
         [](auto& t) {
             t.sale(1000, 1000);
             t.pay(nullopt);
             t.pay(0);
         },
         "Multiple plati pe zero, de acelasi tip, prezente pe bon!"},
        {"two zero payments of two types",
         [](auto& t) {
             t.sale(1000, 1000);
             t.pay(nullopt, OptionPaymentType_0);
             t.pay(nullopt, OptionPaymentType_1);
         },
         "Multiple plati pe zero, cu tip de plata diferit, prezente pe bon!"},
        {"value discount larger than the line",
         [](auto& t) {
             t.sale(1000, 1000, 'A', nullopt, -1500);
             t.sale(1000, 1000);
         },
         "Discountul valoric este mai mare decat valoarea produsului! Valoarea discountului = "
         "-1500, valoare produs = 1000."},
        {"storno larger than all sales",
         [](auto& t) {
             t.sale(1000, 1000);
             t.subtotal();
             // The storno of 1500 comes after the subtotal and takes the sales to 1000 - 1500 =
             // -500.
             t.storno(1500, 1000);
             t.pay(nullopt);
         },
         "Suma vanzarilor este negativa! Fiind egala cu -500"},
        {"storno larger than its group's sales",
         [](auto& t) {
             t.sale(1000, 1000, 'A');
             // Nothing was sold in group B, so its total is 0 when the storno is checked against
             // it.
             t.storno(500, 1000, 'B');
         },
         "Valoarea storno este mai mare decat valoarea totala pentru grupa de TVA! 2.Valoare "
         "storno = -500, vanzari pentru grupa de TVA = 0."},
        {"subtotal discount with nothing sold",
         [](auto& t) {
             // The free-text line comes first, so the subtotal is reached before any sale and its
             // discount applies to zero.
             t.text();
             t.subtotal(-1000);
             t.sale(1000, 1000);
         },
         "Comanda Subtotal. Subtotalul calculat este zero. Nu este posibil discount sau majorare "
         "la un subtotal zero!"},
        {"subtotal value discount larger than the sales",
         [](auto& t) {
             t.sale(1000, 1000);
             t.subtotal(nullopt, -1500);
             t.sale(1000, 1000);
         },
         "Discountul valoric pentru subtotal este mai mare decat vanzarile curente! Valoarea "
         "discountului = -1500, valoarea produselor = 1000."},
        {"a sale past any payment",
         [](auto& t) {
             // A line of 9999999800000 hundredths, which the error reports as too large.
             t.sale(99999999, 99999999);
             t.pay(0);
         },
         "Valoarea de plata este prea mare!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        list.clear();
        // error is not cleared between rows, so comparing against the whole string also requires
        // that each refusal replace the earlier text.
        row.build(*this);
        EXPECT_FALSE(validate());
        EXPECT_EQ(error, row.error);
    }
}

// The storno that comes before its sale is moved to just ahead of the first payment, after the
// free text.
TEST_F(ReceiptValidatorTest, AStornoBeforeItsSaleMovesDownToTheNextPayment) {
    storno(500, 1000);
    sale(1000, 1000);
    text();
    pay(400);
    storno(100, 1000);  // after the payment: stays where it is
    ASSERT_TRUE(validate()) << error;
    EXPECT_EQ(kinds(), (std::vector<IDCommanda>{CMD_VANZARE, CMD_TEXT_LIBER, CMD_STORNO_VANZARE,
                                                CMD_PLATA, CMD_STORNO_VANZARE}));
}

// With neither a subtotal nor a payment later in the list, the storno is placed right after the
// last sale and before the free text; the total is 2000 - 500 = 1500.
TEST_F(ReceiptValidatorTest, AStornoWithoutSubtotalOrPaymentAfterItGoesAfterTheLastSale) {
    storno(500, 1000, 'B');
    sale(1000, 1000, 'A');
    sale(1000, 1000, 'B');
    text();
    ASSERT_TRUE(validate()) << error;
    EXPECT_EQ(kinds(), (std::vector<IDCommanda>{CMD_VANZARE, CMD_VANZARE, CMD_STORNO_VANZARE,
                                                CMD_TEXT_LIBER}));
    EXPECT_NE(info.find("Vanzari = 1500"), std::string::npos);
}

// Three subtotals (no fields, 0 %, and a zero value) leave group 1 at 1000 with a 0 adjustment.
TEST_F(ReceiptValidatorTest, APlainSubtotalChangesNothing) {
    sale(1000, 1000);
    subtotal();
    subtotal(0);
    subtotal(nullopt, 0);
    pay(1000);
    ASSERT_TRUE(validate()) << error;
    EXPECT_NE(info.find(groupLine(1, "        1000", "           0")), std::string::npos) << info;
}

}  // namespace
