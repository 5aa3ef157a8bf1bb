/*
 * Turns the printer's status record into operator texts. A fixed table pairs each shown StatusRes
 * flag, by pointer to member, with its list and its Romanian text. AddFlags walks that table once,
 * in table order, so each list keeps display order. AddFlags only appends, so Init must come first
 * when the lists are rebuilt; two AddFlags calls without Init list every set flag twice.
 */
#include "app/core/TStatusLists.h"

#include "commands/RegisterRecords.h"

namespace {

// Which of the three TStatusLists lists an entry's text goes to.
enum class StatusList { Critical, NonCritical, Info };

// One table row: the flag to read, its list and its text. Every text is plain ASCII, so AddFlags
// can read it as Latin-1.
struct StatusText {
    unsigned char StatusRes::*flag;
    StatusList list;
    const char* text;
};

// Display order; the "non-printed copy" flag is not shown.
const StatusText kStatusTexts[] = {
    {&StatusRes::PrinterNotReadyOverheated, StatusList::Critical,
     "Imprimanta nu este gata sau este supraincalzita"},
    {&StatusRes::PrinterNotReadyNoPaper, StatusList::Critical,
     "Imprimanta nu este gata sau lipseste hartia"},
    {&StatusRes::EJFull, StatusList::Critical, "Jurnalul electronic este PLIN"},
    {&StatusRes::FMError, StatusList::Critical, "Eroare memorie fiscala"},
    {&StatusRes::NoFMModule, StatusList::Critical, "Modul de memorie fiscala lipsa"},
    {&StatusRes::FMFull, StatusList::Critical, "Memoria fiscala este PLINA"},
    {&StatusRes::ClockHardwareError, StatusList::Critical, "Eroare hardware la data/ora"},
    {&StatusRes::Blocking24Hours, StatusList::Critical,
     "Blocare 24 de ore de la prima vanzare pe Z curent\r\n    (Trebuie listat raportul Z)"},
    {&StatusRes::WrongSDCard, StatusList::Critical, "Card SD gresit"},
    {&StatusRes::NoSDCardResponse, StatusList::Critical, "Cardul SD nu raspunde"},
    {&StatusRes::NoSecurityIC, StatusList::Critical, "Circuit de securitate lipsa"},
    {&StatusRes::NoCertificates, StatusList::Critical, "Certificate lipsa"},
    {&StatusRes::PowerDownInFiscalReceipt, StatusList::Critical,
     "S-a intrerupt alimentarea in timpul unui bon fiscal deschis"},
    {&StatusRes::IncorrectTime, StatusList::Critical, "Ora setata este incorecta"},
    {&StatusRes::IncorrectDate, StatusList::Critical, "Data setata este incorecta"},
    {&StatusRes::ReportsRegistersOverflow, StatusList::Critical,
     "Depasire in registrele de rapoarte"},
    {&StatusRes::FMReadOnly, StatusList::Critical, "Memoria fiscala este doar pentru citire"},
    {&StatusRes::NonFiscalReceiptOpen, StatusList::Critical, "Un bon nefiscal este deschis"},
    {&StatusRes::FiscalReceiptOpen, StatusList::Critical, "Un bon fiscal este deschis"},
    {&StatusRes::ServiceJumper, StatusList::Critical, "Jumper service activ"},
    {&StatusRes::NearPaperEnd, StatusList::NonCritical, "Hartia este aproape terminata"},
    {&StatusRes::EJNearFull, StatusList::NonCritical, "Jurnalul electronic este aproape plin"},
    {&StatusRes::FMNearFull, StatusList::NonCritical, "Memoria fiscala este aproape plina"},
    {&StatusRes::RAMReset, StatusList::Info, "RAM-ul a fost resetat"},
    {&StatusRes::NonZeroDailyReport, StatusList::Info,
     "Raportul zilnic are valoare diferita de zero"},
    {&StatusRes::NonZeroArticleReport, StatusList::Info,
     "Raportul pe articole are valoare diferita de zero"},
    {&StatusRes::NonZeroOperatorReport, StatusList::Info,
     "Raportul pe operatori are valoare diferita de zero"},
    {&StatusRes::StandardCashReceipt, StatusList::Info, "Mod bon standard activ"},
    {&StatusRes::VATIncludedInReceipt, StatusList::Info, "TVA inclus in bon"},
    {&StatusRes::DecimalPoint, StatusList::Info, "Configurare cu separator zecimal activa"},
    {&StatusRes::FMFiscalized, StatusList::Info, "Memoria fiscala este fiscalizata"},
    {&StatusRes::FMProduced, StatusList::Info, "Memoria fiscala este produsa/initializata"},
    {&StatusRes::AutomaticCutting, StatusList::Info, "Cutter automat activ"},
    {&StatusRes::ExternalDisplayManagement, StatusList::Info, "Gestionare afisaj extern activata"},
    {&StatusRes::DrawerAutomaticOpening, StatusList::Info, "Sertarul de bani se deschide automat"},
    {&StatusRes::CustomerLogoInReceipt, StatusList::Info, "Logo client tiparit pe bon"},
    {&StatusRes::MissingExternalDisplay, StatusList::Info, "Afisajul clientului lipseste"},
};

}  // namespace

// Call this before AddFlags when the lists are refilled from a new status record.
void TStatusLists::Init() {
    Critical.clear();
    NonCritical.clear();
    Info.clear();
}

// Example: take a record with FiscalReceiptOpen = 1 and NearPaperEnd = '1', and every other flag 0
// or '0'. Critical gains "Un bon fiscal este deschis" and NonCritical gains "Hartia este aproape
// terminata", after whatever they already held, and Info is unchanged.
void TStatusLists::AddFlags(const StatusRes& status) {
    for (const StatusText& entry : kStatusTexts) {
        const unsigned char flag = status.*entry.flag;
        // The printer's flags may come as characters: '0' is clear.
        if (flag == 0 || flag == '0') {
            continue;
        }
        // A row whose list is neither Critical nor NonCritical goes to Info.
        QStringList& list = entry.list == StatusList::Critical      ? Critical
                            : entry.list == StatusList::NonCritical ? NonCritical
                                                                    : Info;
        // Texts are appended, never inserted, so the table's order is the order the operator sees.
        list << QString::fromLatin1(entry.text);
    }
}
