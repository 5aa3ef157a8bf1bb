/*
 * Maps each StatusRes flag to one bit of the printer's status bytes through a table of member
 * pointers. The same table serves to read one flag by its number and to fill the whole record from
 * raw status bytes. The position of an entry in the table is its flag number.
 */
#include "commands/StatusFlags.h"

// Pairs the member pointer with its own spelling through #name, so a flag's name text cannot drift
// from the field it addresses.
#define KASTRA_STATUS_FLAG(byte, bit, name) \
    StatusFlag {                            \
        byte, bit, &StatusRes::name, #name  \
    }

// No entry uses bit 7, and some bits have no flag: byte 2 bit 4, byte 4 bit 2, byte 5 bits 2, 3
// and 6, and every bit of byte 6 except bit 4. Byte 6 is the highest byte read, which is why
// kStatusByteCount is 7.
const std::array<StatusFlag, kStatusFlagCount> kStatusFlags = {
    KASTRA_STATUS_FLAG(0, 0, FMReadOnly),
    KASTRA_STATUS_FLAG(0, 1, PowerDownInFiscalReceipt),
    KASTRA_STATUS_FLAG(0, 2, PrinterNotReadyOverheated),
    KASTRA_STATUS_FLAG(0, 3, IncorrectTime),
    KASTRA_STATUS_FLAG(0, 4, IncorrectDate),
    KASTRA_STATUS_FLAG(0, 5, RAMReset),
    KASTRA_STATUS_FLAG(0, 6, ClockHardwareError),
    KASTRA_STATUS_FLAG(1, 0, PrinterNotReadyNoPaper),
    KASTRA_STATUS_FLAG(1, 1, ReportsRegistersOverflow),
    KASTRA_STATUS_FLAG(1, 2, Blocking24Hours),
    KASTRA_STATUS_FLAG(1, 3, NonZeroDailyReport),
    KASTRA_STATUS_FLAG(1, 4, NonZeroArticleReport),
    KASTRA_STATUS_FLAG(1, 5, NonZeroOperatorReport),
    KASTRA_STATUS_FLAG(1, 6, NonPrintedCopy),
    KASTRA_STATUS_FLAG(2, 0, NonFiscalReceiptOpen),
    KASTRA_STATUS_FLAG(2, 1, FiscalReceiptOpen),
    KASTRA_STATUS_FLAG(2, 2, StandardCashReceipt),
    KASTRA_STATUS_FLAG(2, 3, VATIncludedInReceipt),
    KASTRA_STATUS_FLAG(2, 5, EJNearFull),
    KASTRA_STATUS_FLAG(2, 6, EJFull),
    KASTRA_STATUS_FLAG(3, 0, NoFMModule),
    KASTRA_STATUS_FLAG(3, 1, FMError),
    KASTRA_STATUS_FLAG(3, 2, FMFull),
    KASTRA_STATUS_FLAG(3, 3, FMNearFull),
    KASTRA_STATUS_FLAG(3, 4, DecimalPoint),
    KASTRA_STATUS_FLAG(3, 5, FMFiscalized),
    KASTRA_STATUS_FLAG(3, 6, FMProduced),
    KASTRA_STATUS_FLAG(4, 0, AutomaticCutting),
    KASTRA_STATUS_FLAG(4, 1, ExternalDisplayManagement),
    KASTRA_STATUS_FLAG(4, 3, MissingExternalDisplay),
    KASTRA_STATUS_FLAG(4, 4, DrawerAutomaticOpening),
    KASTRA_STATUS_FLAG(4, 5, CustomerLogoInReceipt),
    KASTRA_STATUS_FLAG(4, 6, ServiceJumper),
    KASTRA_STATUS_FLAG(5, 0, NoSecurityIC),
    KASTRA_STATUS_FLAG(5, 1, NoCertificates),
    KASTRA_STATUS_FLAG(5, 4, NoSDCardResponse),
    KASTRA_STATUS_FLAG(5, 5, WrongSDCard),
    KASTRA_STATUS_FLAG(6, 4, NearPaperEnd),
};

#undef KASTRA_STATUS_FLAG

unsigned char statusFlag(const StatusRes& status, std::size_t number) {
    // A number past the table yields 0 instead of failing, the same as a clear flag.
    return number < kStatusFlags.size() ? status.*(kStatusFlags[number].field) : 0;
}

void setStatusFlags(StatusRes& status, const unsigned char* bytes, std::size_t count) {
    for (const StatusFlag& flag : kStatusFlags) {
        const unsigned char byte = flag.statusByte < count ? bytes[flag.statusByte] : 0;
        status.*(flag.field) = static_cast<unsigned char>((byte >> flag.bit) & 1U);
    }
}
