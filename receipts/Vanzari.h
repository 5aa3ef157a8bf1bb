#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

class ComandaBazaVanzare;
class ComandaSubtotal;

// What a validation pass found wrong with a receipt's amounts. The pass goes
// on after a finding; the validator decides on the set afterwards.
enum ReceiptErrors : int {
    StornoExceedsSales = 0,
    SaleValueDiscountTooLarge = 1,
    SalePercentDiscountTooLarge = 2,
    SubtotalValueDiscountTooLarge = 3,
    SubtotalPercentDiscountTooLarge = 4,
    DiscountOnZeroSubtotal = 5,
};

// One amount the printer books into a VAT group: a sale line, a storno, or a
// subtotal's share.
struct OperatiuneBon {
    std::int64_t value = 0;  // minor units
    std::int32_t group = 0;  // 1..6 for 'A'..'F'
    std::int32_t kind = 0;
};

// The sales of one validation pass, recomputed the way the printer books
// them: in minor units (hundredths), quantities in thousandths, percentages in
// hundredths of a percent, every division rounded to the nearest unit with
// halves away from zero. Integer arithmetic throughout, so no rounding error
// of a binary fraction can make a receipt pass or fail.
class Vanzari {
  public:
    static constexpr int kGroups = 6;
    static constexpr std::int64_t kQuantityScale = 1000;
    static constexpr std::int64_t kPercentScale = 10000;

    explicit Vanzari(std::string& errorText) : error(&errorText) {}

    bool adaugaVanzare(const ComandaBazaVanzare& sale);
    bool adaugaStornare(const ComandaBazaVanzare& storno);
    bool adaugaSubtotal(const ComandaSubtotal& subtotal);
    std::int64_t calculeazaDiscountulProcentual(const ComandaSubtotal& subtotal);
    std::int64_t calculeazaDiscountulValoric(const ComandaSubtotal& subtotal);

    std::int64_t total = 0;
    std::array<std::int64_t, kGroups> groupTotals{};
    std::array<std::int64_t, kGroups> groupAdjustments{};
    std::string* error;
    std::unordered_set<ReceiptErrors> findings;
    std::vector<OperatiuneBon> operations;

  private:
    // The VAT group 1..6 of a sale or storno whose price and quantity are
    // given; otherwise 0, with the line's message in the error text.
    int checkedGroup(const ComandaBazaVanzare& line, const char* noPrice, const char* noQuantity);
    void book(std::int64_t value, int group);
    void fail(ReceiptErrors finding, std::string text);
    // A discount may take at most what it discounts: base + discount < 0 is a
    // finding, worded head, discount, baseHead, base, ".".
    void refuseLargerThan(ReceiptErrors finding, const char* head, std::int64_t discount,
                          const char* baseHead, std::int64_t base);
};

// a × b / denominator to the nearest integer, halves away from zero, the
// product taken without overflow. denominator is not 0; a result outside 64
// bits raises std::overflow_error.
std::int64_t mulDivRounded(std::int64_t a, std::int64_t b, std::int64_t denominator);

// a + b, or std::overflow_error when the sum leaves 64 bits.
std::int64_t addChecked(std::int64_t a, std::int64_t b);
