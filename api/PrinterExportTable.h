#pragma once

// The printer operation exports, a row each:
//   X(name, (parameters before message), (arguments of the member), (required pointers))
// A result pointer is passed to the member as the object it points to; the
// required pointers must not be null. Every export adds `const char** message`
// as its last parameter.
// clang-format off
#define KASTRA_PRINTER_EXPORTS(X) \
    X(IFD1, (DailyAvailableAmountsRes* a1), (*a1), (a1)) \
    X(IFD4, (double a1, double a2, const unsigned char** a3, unsigned int* a4), (a1, a2, *a3, *a4), (a3, a4)) \
    X(IFD5, (), (), ()) \
    X(IFD6, (const wchar_t* a1, CurrencyAmountsByOperatorRes* a2), (a1, *a2), (a2)) \
    X(IFD9, (double a1, double a2, const unsigned char** a3, unsigned int* a4), (a1, a2, *a3, *a4), (a3, a4)) \
    X(IFD10, (double a1, double a2, const unsigned char** a3, unsigned int* a4), (a1, a2, *a3, *a4), (a3, a4)) \
    X(IFD11, (double a1, const unsigned char** a2, unsigned int* a3), (a1, *a2, *a3), (a2, a3)) \
    X(IFD17, (double a1, double a2, const unsigned char** a3, unsigned int* a4), (a1, a2, *a3, *a4), (a3, a4)) \
    X(IFD19, (double a1, DailyCountersByOperatorRes* a2), (a1, *a2), (a2)) \
    X(IFD21, (const wchar_t* a1, int* a2), (a1, *a2), (a2)) \
    X(IFD22, (VATratesRes* a1), (*a1), (a1)) \
    X(IFD23, (DailyReceivedSalesAmountsRes* a1), (*a1), (a1)) \
    X(IFD25, (const char** a1), (*a1), (a1)) \
    X(IFD26, (double a1, DailyPObyOperatorRes* a2), (a1, *a2), (a2)) \
    X(IFD36, (OptionZeroing a1), (a1), ()) \
    X(IFD37, (DailyCountersRes* a1), (*a1), (a1)) \
    X(IFD38, (double a1, DailyRAbyOperatorRes* a2), (a1, *a2), (a2)) \
    X(IFD39, (OptionHeaderLine a1, HeaderRes* a2), (a1, *a2), (a2)) \
    X(IFD40, (VATNumRes* a1), (*a1), (a1)) \
    X(IFD41, (DailyAmountsByVATRes* a1), (*a1), (a1)) \
    X(IFD42, (double a1, double a2, const unsigned char** a3, unsigned int* a4), (a1, a2, *a3, *a4), (a3, a4)) \
    X(IFD44, (double a1, DailyReceivedSalesAmountsByOperatorRes* a2), (a1, *a2), (a2)) \
    X(IFD45, (DailyCurrencyRes* a1), (*a1), (a1)) \
    X(IFD46, (const unsigned char** a1, unsigned int* a2), (*a1, *a2), (a1, a2)) \
    X(IFD49, (const unsigned char** a1, unsigned int* a2), (*a1, *a2), (a1, a2)) \
    X(IFD51, (StatusRes* a1), (*a1), (a1)) \
    X(IFD57, (), (), ()) \
    X(IFD61, (const wchar_t* a1, const wchar_t* a2, const unsigned char** a3, unsigned int* a4), (a1, a2, *a3, *a4), (a3, a4)) \
    X(IFD63, (double a1, DailyGeneralRegistersByOperatorRes* a2), (a1, *a2), (a2)) \
    X(IFD65, (OptionZeroing a1), (a1), ()) \
    X(IFD68, (const wchar_t* a1, int* a2), (a1, *a2), (a2)) \
    X(IFD69, (DailyRARes* a1), (*a1), (a1)) \
    X(IFD70, (GeneralDailyRegistersRes* a1), (*a1), (a1)) \
    X(IFD72, (const char** a1), (*a1), (a1)) \
    X(IFD74, (double a1, DailyReturnedChangeAmountsByOperatorRes* a2), (a1, *a2), (a2)) \
    X(IFD76, (DailyPORes* a1), (*a1), (a1)) \
    X(IFD77, (const wchar_t* a1, const wchar_t* a2, const unsigned char** a3, unsigned int* a4), (a1, a2, *a3, *a4), (a3, a4)) \
    X(IFD78, (const wchar_t* a1, const wchar_t* a2, const unsigned char** a3, unsigned int* a4), (a1, a2, *a3, *a4), (a3, a4)) \
    X(IFD79, (OptionZeroing a1), (a1), ()) \
    X(IFD81, (LastAndTotalReceiptNumRes* a1), (*a1), (a1)) \
    X(IFD82, (double a1, OperatorNamePasswordRes* a2), (a1, *a2), (a2)) \
    X(IFD83, (CurrentReceiptInfoRes* a1), (*a1), (a1)) \
    X(IFD84, (LastDailyReportInfoRes* a1), (*a1), (a1)) \
    X(IFD86, (double a1, double a2), (a1, a2), ()) \
    X(IFD87, (const wchar_t* a1, const wchar_t* a2), (a1, a2), ()) \
    X(IFD88, (double a1, double a2), (a1, a2), ()) \
    X(IFD89, (const wchar_t* a1, const wchar_t* a2), (a1, a2), ()) \
    X(IFD90, (double a1, double a2), (a1, a2), ()) \
    X(IFD91, (const wchar_t* a1, const wchar_t* a2), (a1, a2), ()) \
    X(IFD92, (double a1, double a2), (a1, a2), ()) \
    X(IFD93, (const wchar_t* a1, const wchar_t* a2), (a1, a2), ()) \
    X(IFD94, (OptionStorageReport a1, unsigned char a2, unsigned char a3, double a4, double a5, const unsigned char** a6, unsigned int* a7), (a1, a2, a3, a4, a5, *a6, *a7), (a6, a7)) \
    X(IFD95, (OptionStorageReport a1, unsigned char a2, unsigned char a3, const wchar_t* a4, const wchar_t* a5, const unsigned char** a6, unsigned int* a7), (a1, a2, a3, a4, a5, *a6, *a7), (a6, a7)) \
    X(IFD96, (OptionStorageReport a1, unsigned char a2, unsigned char a3, double a4, double a5, const unsigned char** a6, unsigned int* a7), (a1, a2, a3, a4, a5, *a6, *a7), (a6, a7)) \
    X(IFD2, (double a1, OptionPrintLogo a2, OptionAutoOpenDrawer a3, OptionAutoCut a4, OptionExternalDispManagement a5, OptionEnableCurrency a6, OptionUSBHost a7), (a1, a2, a3, a4, a5, a6, a7), ()) \
    X(IFD29, (OptionHeaderLine a1, const wchar_t* a2), (a1, a2), ()) \
    X(IFD53, (const wchar_t* a1), (a1), ()) \
    X(IFD56, (OptionPaymentNum a1, const wchar_t* a2, double* a3), (a1, a2, a3), ()) \
    X(IFD58, (OptionFooterLine a1, const wchar_t* a2), (a1, a2), ()) \
    X(IFD60, (const wchar_t* a1, double a2, double a3, double a4, double a5), (a1, a2, a3, a4, a5), ()) \
    X(IFD62, (double a1, const wchar_t* a2, OptionVATClass a3, double* a4, OptionDepPrice* a5, double* a6, const wchar_t* a7), (a1, a2, a3, a4, a5, a6, a7), ()) \
    X(IFD3, (const wchar_t* a1, OptionVATClass a2, double a3, double* a4, double* a5, double* a6, double* a7, double* a8, const wchar_t* a9, const wchar_t* a10), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10), ()) \
    X(IFD7, (OptionType a1, OptionDisplay a2, double* a3, double* a4, double* a5), (a1, a2, a3, a4, *a5), (a5)) \
    X(IFD8, (), (), ()) \
    X(IFD12, (OptionSign a1, double a2, double* a3, double* a4, double* a5, double* a6), (a1, a2, a3, a4, a5, a6), ()) \
    X(IFD13, (OptionPaymentType a1), (a1), ()) \
    X(IFD14, (), (), ()) \
    X(IFD15, (const wchar_t* a1, double a2, double* a3, double* a4, double* a5, double* a6, double* a7, double* a8, const wchar_t* a9, const wchar_t* a10), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10), ()) \
    X(IFD16, (double a1, const wchar_t* a2, double a3, const wchar_t* a4), (a1, a2, a3, a4), ()) \
    X(IFD18, (double a1, const wchar_t* a2, OptionCustomerReceiptPrintType a3, const wchar_t* a4, const wchar_t* a5, const wchar_t* a6, const wchar_t* a7, const wchar_t* a8, const wchar_t* a9, const wchar_t* a10), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10), ()) \
    X(IFD20, (const wchar_t* a1, OptionVATClass a2, double a3, double* a4, double* a5, double* a6, double* a7, double* a8, const wchar_t* a9, const wchar_t* a10), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10), ()) \
    X(IFD24, (const wchar_t* a1, OptionVATClass a2, double a3, const wchar_t* a4, double* a5, double* a6, double* a7, double* a8, const wchar_t* a9, const wchar_t* a10), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10), ()) \
    X(IFD27, (const wchar_t* a1, OptionVATClass a2, double a3, double* a4, double* a5, double* a6, double* a7, double* a8, double* a9, const wchar_t* a10, const wchar_t* a11), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11), ()) \
    X(IFD30, (), (), ()) \
    X(IFD31, (OptionPrinting a1, OptionDisplay a2, double* a3, OptionVATClass* a4, double* a5), (a1, a2, a3, a4, *a5), (a5)) \
    X(IFD32, (), (), ()) \
    X(IFD33, (), (), ()) \
    X(IFD34, (const wchar_t* a1, double a2, double a3, double* a4, OptionVATClass* a5, double* a6, double* a7, double* a8, double* a9, const wchar_t* a10, const wchar_t* a11), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11), ()) \
    X(IFD35, (OptionCodeType a1, double a2, const wchar_t* a3), (a1, a2, a3), ()) \
    X(IFD47, (OptionPaymentType a1, double a2), (a1, a2), ()) \
    X(IFD50, (const wchar_t* a1), (a1), ()) \
    X(IFD52, (double a1, const wchar_t* a2, OptionFiscalReceiptPrintType a3), (a1, a2, a3), ()) \
    X(IFD54, (const wchar_t* a1, OptionVATClass a2, double a3, double* a4, double* a5, double* a6, double* a7, double* a8, double* a9, const wchar_t* a10, const wchar_t* a11), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11), ()) \
    X(IFD59, (), (), ()) \
    X(IFD64, (const wchar_t* a1, double a2, double* a3, double* a4, double* a5, double* a6, double* a7, double* a8, const wchar_t* a9, const wchar_t* a10), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10), ()) \
    X(IFD66, (double a1, const wchar_t* a2, OptionNonFiscalPrintType a3), (a1, a2, a3), ()) \
    X(IFD67, (OptionPrinting a1, OptionDisplay a2, double* a3, double* a4, double* a5), (a1, a2, a3, a4, *a5), (a5)) \
    X(IFD73, (const wchar_t* a1, double a2, double a3, double* a4, double* a5, double* a6, double* a7, double* a8, const wchar_t* a9, const wchar_t* a10), (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10), ()) \
    X(IFD75, (), (), ()) \
    X(IFD80, (), (), ()) \
    X(IFD85, (), (), ())
// clang-format on
