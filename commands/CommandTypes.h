#pragma once

// Types of the printer object's members, declared here so that the members of
// every command family can be declared in one class. The option enumerations
// are 32-bit codes of one or two packed wide characters (first character in
// the low 16 bits); each family's header gives their values. The result
// records are plain caller-owned structs, defined with their family.

enum OptionAutoCut : unsigned int;
enum OptionAutoOpenDrawer : unsigned int;
enum OptionCodeType : unsigned int;
enum OptionCustomerReceiptPrintType : unsigned int;
enum OptionDepPrice : unsigned int;
enum OptionDisplay : unsigned int;
enum OptionEnableCurrency : unsigned int;
enum OptionExternalDispManagement : unsigned int;
enum OptionFiscalReceiptPrintType : unsigned int;
enum OptionFooterLine : unsigned int;
enum OptionHeaderLine : unsigned int;
enum OptionNonFiscalPrintType : unsigned int;
enum OptionPaymentNum : unsigned int;
enum OptionPaymentType : unsigned int;
enum OptionPrintLogo : unsigned int;
enum OptionPrinting : unsigned int;
enum OptionSign : unsigned int;
enum OptionStorageReport : unsigned int;
enum OptionType : unsigned int;
enum OptionUSBHost : unsigned int;
enum OptionVATClass : unsigned int;
enum OptionZeroing : unsigned int;

struct CurrencyAmountsByOperatorRes;
struct CurrentReceiptInfoRes;
struct DailyAmountsByVATRes;
struct DailyAvailableAmountsRes;
struct DailyCountersByOperatorRes;
struct DailyCountersRes;
struct DailyCurrencyRes;
struct DailyGeneralRegistersByOperatorRes;
struct DailyPORes;
struct DailyPObyOperatorRes;
struct DailyRARes;
struct DailyRAbyOperatorRes;
struct DailyReceivedSalesAmountsByOperatorRes;
struct DailyReceivedSalesAmountsRes;
struct DailyReturnedChangeAmountsByOperatorRes;
struct GeneralDailyRegistersRes;
struct HeaderRes;
struct LastAndTotalReceiptNumRes;
struct LastDailyReportInfoRes;
struct OperatorNamePasswordRes;
struct StatusRes;
struct VATNumRes;
struct VATratesRes;

// What a ping answers: the printer's one status byte.
struct StatusPing {
    unsigned char status = 0;
};
