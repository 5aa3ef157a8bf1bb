#pragma once

// Result records of the register and information reads. Plain structs laid out
// for the C interface: the fields in answer order, natural alignment. Text
// pointers point into the printer object's answer storage and are valid until
// its next command. The amounts and counters are the printer's; the library
// copies them in answer order, so a field is named for its meaning only where
// a reader of the record relies on it.

#include "commands/CommandTypes.h"

extern "C" {

// Amounts available per payment type; type 0 is cash in the drawer.
struct DailyAvailableAmountsRes {
    double AmountPayment0, AmountPayment1, AmountPayment2, AmountPayment3, AmountPayment4,
        AmountPayment5, AmountPayment6, AmountPayment7, AmountPayment8, AmountPayment9;
};

struct GeneralDailyRegistersRes {
    double Value1, Value2, Value3, Value4, Value5, Value6, Value7;
};

struct DailyRARes {
    double Value1, Value2, Value3, Value4, Value5, Value6, Value7, Value8, Value9, Value10, Value11;
};

struct DailyPORes {
    double Value1, Value2, Value3, Value4, Value5, Value6, Value7, Value8, Value9, Value10, Value11;
};

struct DailyReceivedSalesAmountsRes {
    double Value1, Value2, Value3, Value4, Value5, Value6, Value7, Value8, Value9, Value10;
};

struct DailyCountersRes {
    double Value1, Value2, Value3;
    const char* Text4;
};

struct DailyCurrencyRes {
    double Value1, Value2, Value3, Value4;
};

struct DailyGeneralRegistersByOperatorRes {
    double Value1, Value2, Value3, Value4, Value5, Value6, Value7, Value8;
};

struct DailyRAbyOperatorRes {
    double Value1, Value2, Value3, Value4, Value5, Value6, Value7, Value8, Value9, Value10, Value11;
    const char* Text12;
};

struct DailyPObyOperatorRes {
    double Value1, Value2, Value3, Value4, Value5, Value6, Value7, Value8, Value9, Value10, Value11,
        Value12;
};

struct DailyReceivedSalesAmountsByOperatorRes {
    double Value1, Value2, Value3, Value4, Value5, Value6, Value7, Value8, Value9, Value10, Value11;
};

struct DailyCountersByOperatorRes {
    double Value1, Value2;
    const char* Text3;
};

struct DailyReturnedChangeAmountsByOperatorRes {
    double Value1, Value2, Value3, Value4, Value5, Value6, Value7, Value8, Value9, Value10, Value11;
};

struct CurrencyAmountsByOperatorRes {
    const char* Text1;
    double Value2, Value3, Value4, Value5;
};

// The rates of the six VAT groups, in group order.
struct VATratesRes {
    double VATrate0, VATrate1, VATrate2, VATrate3, VATrate4, VATrate5;
};

struct DailyAmountsByVATRes {
    double AmountVATGroup0, AmountVATGroup1, AmountVATGroup2, AmountVATGroup3, AmountVATGroup4,
        AmountVATGroup5;
};

struct LastAndTotalReceiptNumRes {
    double LastReceiptNum;
    double TotalReceiptCounter;
};

struct LastDailyReportInfoRes {
    const char* LastZReportDate;
    double LastZReportNum;
    double Value3;
};

struct OperatorNamePasswordRes {
    double OperatorNum;
    const char* OperatorName;
    const char* OperatorPassword;
};

struct HeaderRes {
    char Kind;
    OptionHeaderLine Line;
    const char* HeaderText;
};

struct VATNumRes {
    const char* Text1;
    const char* FiscalCode;
    unsigned int Option3;  // an Option code; '1' (0x31) is what the application looks for
};

// The open receipt, one field per answer part.
struct CurrentReceiptInfoRes {
    unsigned int Option1;
    const char* Text2;
    double Value3, Value4, Value5, Value6, Value7;
    unsigned int Option8, Option9, Option10;
    // '1' when a payment has been started on the open fiscal receipt.
    unsigned int PaymentInitiated;
    unsigned int Option12, Option13, Option14;
    double Value15;
    unsigned int Option16;
    double Value17;
};

// One flag per printer status bit, 0 or 1, in flag-number order; StatusFlags
// maps each to its status byte and bit.
struct StatusRes {
    unsigned char FMReadOnly;
    unsigned char PowerDownInFiscalReceipt;
    unsigned char PrinterNotReadyOverheated;
    unsigned char IncorrectTime;
    unsigned char IncorrectDate;
    unsigned char RAMReset;
    unsigned char ClockHardwareError;
    unsigned char PrinterNotReadyNoPaper;
    unsigned char ReportsRegistersOverflow;
    unsigned char Blocking24Hours;
    unsigned char NonZeroDailyReport;
    unsigned char NonZeroArticleReport;
    unsigned char NonZeroOperatorReport;
    unsigned char NonPrintedCopy;
    unsigned char NonFiscalReceiptOpen;
    unsigned char FiscalReceiptOpen;
    unsigned char StandardCashReceipt;
    unsigned char VATIncludedInReceipt;
    unsigned char EJNearFull;
    unsigned char EJFull;
    unsigned char NoFMModule;
    unsigned char FMError;
    unsigned char FMFull;
    unsigned char FMNearFull;
    unsigned char DecimalPoint;
    unsigned char FMFiscalized;
    unsigned char FMProduced;
    unsigned char AutomaticCutting;
    unsigned char ExternalDisplayManagement;
    unsigned char MissingExternalDisplay;
    unsigned char DrawerAutomaticOpening;
    unsigned char CustomerLogoInReceipt;
    unsigned char ServiceJumper;
    unsigned char NoSecurityIC;
    unsigned char NoCertificates;
    unsigned char NoSDCardResponse;
    unsigned char WrongSDCard;
    unsigned char NearPaperEnd;
};

}  // extern "C"

static_assert(sizeof(StatusRes) == 38, "one byte per status flag");
