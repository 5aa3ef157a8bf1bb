#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "commands/CommandBuilder.h"
#include "commands/CommandTypes.h"
#include "device/CommandEngine.h"

// The printer object: every printer command is one member. Each member builds
// its command string, sends it through the command engine and turns the answer
// parts into the caller's results. The busy flag serialises all device work of
// the process: whoever takes it does the work, everybody else is refused at
// once.
class FiscalDevice {
  public:
    using Sleeper = std::function<void(int milliseconds)>;

    // The process-wide printer object, over the process-wide engine.
    static FiscalDevice& getInstance();

    // A printer object over a given engine (tests); `sleep` waits between
    // the pings of the ready-wait.
    explicit FiscalDevice(CommandEngine& engine, Sleeper sleep = {});
    FiscalDevice(const FiscalDevice&) = delete;
    FiscalDevice& operator=(const FiscalDevice&) = delete;

    // Busy flag.
    bool tryTakeBusy();
    void releaseBusy();
    bool isBusy() const { return busy_.load(); }

    // The own error text when set, else the engine's text for its last error.
    const char* getExceptionString();
    void ReportError(std::string text);
    void ReportInvalidOutput(unsigned long long count);

    // Sends a built command: an invalid one is refused without being sent,
    // with error kind CommandEngine::kBadParameter and the field in the own
    // error text. Empties the own error text and the answer parts first.
    int send(const CommandBuilder& command);
    // Sends a command answered by an ack-plus series or a binary blob; data
    // and length describe the last answer part, or null and 0 on failure.
    bool ReadAckPlusResponse(const CommandBuilder& command, const unsigned char*& data,
                             unsigned int& length);
    // Sends a command that expects no results: true when the printer
    // accepted it.
    bool execute(const CommandBuilder& command);

    const AnswerParts& parts() const { return parts_; }
    // Checks that the answer has at least `count` parts; otherwise reports
    // the number received and returns false.
    bool requireParts(std::size_t count);

    std::string getLastCommandAscii();
    std::string getLastCommandHex();

    // Ping and ready-wait.
    int Ping(StatusPing& status);
    void GetPingCodeDescription(unsigned char status);
    bool WaitForDeviceReady();

    // Connection.
    bool IFD80();  // closes the link
    bool IFD85();  // device check

    // Sales, stornos, discounts and surcharges.
    bool IFD3(const wchar_t*, OptionVATClass, double, double*, double*, double*, double*, double*,
              const wchar_t*, const wchar_t*);                           // StornoPLU
    bool IFD7(OptionType, OptionDisplay, double*, double*, double&);     // PrintDiscountOrAddition
    bool IFD12(OptionSign, double, double*, double*, double*, double*);  // SellPLUFromFD_DB
    bool IFD15(const wchar_t*, double, double*, double*, double*, double*, double*, double*,
               const wchar_t*, const wchar_t*);  // SellPLUfromDep
    bool IFD20(const wchar_t*, OptionVATClass, double, double*, double*, double*, double*, double*,
               const wchar_t*, const wchar_t*);  // SellPLUwithSpecifiedVAT
    bool IFD24(const wchar_t*, OptionVATClass, double, const wchar_t*, double*, double*, double*,
               double*, const wchar_t*, const wchar_t*);  // SellFractQtyPLUwithSpecifiedVAT
    bool IFD27(const wchar_t*, OptionVATClass, double, double*, double*, double*, double*, double*,
               double*, const wchar_t*, const wchar_t*);  // StornoPLUwithSpecifiedVATfromDep
    bool IFD34(const wchar_t*, double, double, double*, OptionVATClass*, double*, double*, double*,
               double*, const wchar_t*, const wchar_t*);  // SellPLUfromDep_
    bool IFD54(const wchar_t*, OptionVATClass, double, double*, double*, double*, double*, double*,
               double*, const wchar_t*, const wchar_t*);  // SellPLUwithSpecifiedVATfromDep
    bool IFD64(const wchar_t*, double, double*, double*, double*, double*, double*, double*,
               const wchar_t*, const wchar_t*);  // StornoPLUfromDep
    bool IFD73(const wchar_t*, double, double, double*, double*, double*, double*, double*,
               const wchar_t*, const wchar_t*);  // SellPLUwithSpecifiedVATfromDep_
    // (members called only by the receipt side go here)
    bool IFD55(const wchar_t*, const wchar_t*, OptionVATClass, const wchar_t*, const wchar_t*,
               const wchar_t*, const wchar_t*, const wchar_t*, double*, double*, const wchar_t*,
               const wchar_t*);  // SellPLUwithSpecifiedVATfromDep, amounts as texts
    bool IFD28(const wchar_t*, const wchar_t*, OptionVATClass, const wchar_t*, const wchar_t*,
               const wchar_t*, const wchar_t*, const wchar_t*, double*, double*, const wchar_t*,
               const wchar_t*);                     // StornoPLUwithSpecifiedVATfromDep, as texts
    bool IFD48(OptionPaymentType, const wchar_t*);  // Payment, amount as text
    bool Subtotal_String(OptionPrinting, OptionDisplay, const wchar_t*, const wchar_t*,
                         double&);  // Subtotal_String

    // Receipt opening, payment, closing and other receipt commands.
    bool IFD8();                                                 // CashDrawerOpen
    bool IFD13(OptionPaymentType);                               // PayExactSum
    bool IFD14();                                                // CancelReceipt
    bool IFD16(double, const wchar_t*, double, const wchar_t*);  // ReceivedOnAccount_PaidOut
    bool IFD18(double, const wchar_t*, OptionCustomerReceiptPrintType, const wchar_t*,
               const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*, const wchar_t*,
               const wchar_t*);  // OpenSpecialDocumentReceipt
    bool IFD30();                // CloseNonFiscalReceipt
    bool IFD31(OptionPrinting, OptionDisplay, double*, OptionVATClass*,
               double&);                                               // SubtotalWithSpecifiedVAT
    bool IFD32();                                                      // PaperFeed
    bool IFD33();                                                      // CloseReceipt
    bool IFD35(OptionCodeType, double, const wchar_t*);                // PrintBarcode
    bool IFD47(OptionPaymentType, double);                             // Payment
    bool IFD50(const wchar_t*);                                        // PrintText
    bool IFD52(double, const wchar_t*, OptionFiscalReceiptPrintType);  // OpenReceipt
    bool IFD59();                                                      // PrintLastReceiptDuplicate
    bool IFD66(double, const wchar_t*, OptionNonFiscalPrintType);      // OpenNonFiscalReceipt
    bool IFD67(OptionPrinting, OptionDisplay, double*, double*, double&);  // Subtotal
    bool IFD75();                                                          // CashPayCloseReceipt

    // Register and information reads.
    bool IFD1(DailyAvailableAmountsRes&);                      // ReadDailyAvailableAmounts
    bool IFD6(const wchar_t*, CurrencyAmountsByOperatorRes&);  // ReadCurrencyAmountsByOperator
    bool IFD19(double, DailyCountersByOperatorRes&);           // ReadDailyCountersByOperator
    bool IFD21(const wchar_t*, int&);                          // ReadFirstZReportNumFromDate
    bool IFD22(VATratesRes&);                                  // ReadVATrates
    bool IFD23(DailyReceivedSalesAmountsRes&);                 // ReadDailyReceivedSalesAmounts
    bool IFD25(const char*&);                                  // ReadSerialNum
    bool IFD26(double, DailyPObyOperatorRes&);                 // ReadDailyPObyOperator
    bool IFD37(DailyCountersRes&);                             // ReadDailyCounters
    bool IFD38(double, DailyRAbyOperatorRes&);                 // ReadDailyRAbyOperator
    bool IFD39(OptionHeaderLine, HeaderRes&);                  // ReadHeader
    bool IFD40(VATNumRes&);                                    // ReadVATNum
    bool IFD41(DailyAmountsByVATRes&);                         // ReadDailyAmountsByVAT
    bool IFD44(double,
               DailyReceivedSalesAmountsByOperatorRes&);  // ReadDailyReceivedSalesAmountsByOperator
    bool IFD45(DailyCurrencyRes&);                        // ReadDailyCurrency
    bool IFD51(StatusRes&);                               // ReadStatus
    bool IFD63(double, DailyGeneralRegistersByOperatorRes&);  // ReadDailyGeneralRegistersByOperator
    bool IFD68(const wchar_t*, int&);                         // ReadLastZReportNumFromDate
    bool IFD69(DailyRARes&);                                  // ReadDailyRA
    bool IFD70(GeneralDailyRegistersRes&);                    // ReadGeneralDailyRegisters
    bool IFD72(const char*&);                                 // ReadVersion
    bool IFD74(
        double,
        DailyReturnedChangeAmountsByOperatorRes&);  // ReadDailyReturnedChangeAmountsByOperator
    bool IFD76(DailyPORes&);                        // ReadDailyPO
    bool IFD81(LastAndTotalReceiptNumRes&);         // ReadLastAndTotalReceiptNum
    bool IFD82(double, OperatorNamePasswordRes&);   // ReadOperatorNamePassword
    bool IFD83(CurrentReceiptInfoRes&);             // ReadCurrentReceiptInfo
    bool IFD84(LastDailyReportInfoRes&);            // ReadLastDailyReportInfo

    // Programming.
    bool IFD2(double, OptionPrintLogo, OptionAutoOpenDrawer, OptionAutoCut,
              OptionExternalDispManagement, OptionEnableCurrency, OptionUSBHost);  // ProgParameters
    bool IFD29(OptionHeaderLine, const wchar_t*);                                  // ProgHeader
    bool IFD53(const wchar_t*);                                                    // SetDateTime
    bool IFD56(OptionPaymentNum, const wchar_t*, double*);                         // ProgPayment
    bool IFD58(OptionFooterLine, const wchar_t*);                                  // ProgFooter
    bool IFD60(const wchar_t*, double, double, double, double);                    // ProgVATrates
    bool IFD62(double, const wchar_t*, OptionVATClass, double*, OptionDepPrice*, double*,
               const wchar_t*);  // ProgDepartment

    // Printed reports.
    bool IFD5();                                 // PrintSpecialEventsFMReport
    bool IFD36(OptionZeroing);                   // PrintDepartmentReport
    bool IFD57();                                // PrintDiagnostics
    bool IFD65(OptionZeroing);                   // PrintDailyReport
    bool IFD79(OptionZeroing);                   // PrintDetailedDailyReport
    bool IFD86(double, double);                  // PrintDetailedFMReportByZNum
    bool IFD87(const wchar_t*, const wchar_t*);  // PrintDetailedFMReportByDate
    bool IFD88(double, double);                  // PrintBriefFMReportByZNum
    bool IFD89(const wchar_t*, const wchar_t*);  // PrintBriefFMReportByDate
    bool IFD90(double, double);                  // PrintDetailedFMPaymentsReportByZNum
    bool IFD91(const wchar_t*, const wchar_t*);  // PrintDetailedFMPaymentsReportByDate
    bool IFD92(double, double);                  // PrintBriefFMPaymentsReportByZNum
    bool IFD93(const wchar_t*, const wchar_t*);  // PrintBriefFMPaymentReportByDate

    // Report, journal and ANAF read-back.
    bool IFD4(double, double, const unsigned char*&, unsigned int&);   // ReadEJByReceiptNum
    bool IFD9(double, double, const unsigned char*&, unsigned int&);   // ReadEJByZReportNum
    bool IFD10(double, double, const unsigned char*&, unsigned int&);  // Anaf_Z_Centralizator
    bool IFD11(double, const unsigned char*&, unsigned int&);          // Anaf_Z_Unic
    bool IFD17(double, double, const unsigned char*&, unsigned int&);  // ReadDetailedFMReportByZNum
    bool IFD42(double, double, const unsigned char*&, unsigned int&);  // ReadBriefFMReportByNum
    bool IFD46(const unsigned char*&, unsigned int&);                  // ReadEJ
    bool IFD49(const unsigned char*&, unsigned int&);                  // ReadFMcontent
    bool IFD61(const wchar_t*, const wchar_t*, const unsigned char*&,
               unsigned int&);  // ReadEJByDate
    bool IFD77(const wchar_t*, const wchar_t*, const unsigned char*&,
               unsigned int&);  // ReadBriefFMReportByDate
    bool IFD78(const wchar_t*, const wchar_t*, const unsigned char*&,
               unsigned int&);  // ReadDetailedFMReportByDate
    bool IFD94(OptionStorageReport, unsigned char, unsigned char, double, double,
               const unsigned char*&, unsigned int&);  // ReadEJByZBlocksCustom
    bool IFD95(OptionStorageReport, unsigned char, unsigned char, const wchar_t*, const wchar_t*,
               const unsigned char*&, unsigned int&);  // ReadEJByDateCustom
    bool IFD96(OptionStorageReport, unsigned char, unsigned char, double, double,
               const unsigned char*&, unsigned int&);  // ReadEJByReceiptNumCustom

  private:
    std::atomic<unsigned char> busy_{0};
    AnswerParts parts_;
    std::string ownError_;
    CommandEngine* engine_;
    Sleeper sleep_;
};
