#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The line that tells a point of sale its receipt printed, though not as
// planned. The library puts it in its own answer file and, as a line of its
// own, in the receipt's info text; the application finds it there and puts
// it in its answers, so both say the same.
class PrintedReceiptNote {
  public:
    // The printer printed the receipt; its confirmation was lost.
    static constexpr std::string_view kConfirmationLost =
        "Confirmarea casei de marcat s-a pierdut, dar bonul a fost tiparit.";
    // The printer printed the receipt; the record of printed files could not
    // take its entry then.
    static constexpr std::string_view kPrintedUnrecorded =
        "Bonul a fost tiparit, dar registrul bonurilor tiparite nu l-a putut inregistra.";
    // A receipt left open after its payment began was closed, the rest in cash.
    static constexpr std::string_view kRestPaidInCash =
        "Bonul ramas deschis dupa inceperea platii a fost inchis de casa, restul platit in "
        "numerar.";
    // Printed, but the printer did not tell its numbers afterwards.
    static constexpr std::string_view kNumbersUnknown =
        "Bonul a fost tiparit, dar numerele lui nu au putut fi citite de la casa de marcat.";
    // The record of printed files knows the file: not sent again.
    static constexpr std::string_view kPrintedEarlier =
        "Atentie: fisierul a fost deja tiparit si nu se tipareste din nou.";

    // The receipt's numbers as the notes give them: "Bon nr. N, bonuri
    // fiscale in total: T.", and whether a note already gives them.
    static std::string numbers(std::int64_t lastReceipt, std::int64_t totalReceipts);
    static bool givesNumbers(std::string_view note);

    // The first line of info that starts with one of the texts above, without
    // its line end; empty when there is none.
    static std::string findIn(std::string_view info);
};
