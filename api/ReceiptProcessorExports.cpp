#include "api/ExportMacros.h"
#include "api/PrinterOperation.h"
#include "api/ReceiptProcessorExportTable.h"
#include "receipts/ProcessingEvents.h"
#include "receipts/ReceiptProcessor.h"

namespace {

// The processor writes its texts through a reference to the host's pointer.
// A host that passed no pointer for a text gets the operation without that
// text instead of a write through null.
template <typename Char>
class OutText {
  public:
    explicit OutText(const Char** target) : target_(target) {}
    operator const Char*&() { return target_ != nullptr ? *target_ : spare_; }

  private:
    const Char** target_;
    const Char* spare_ = nullptr;
};

template <typename Char>
OutText<Char> out(const Char** target) {
    return OutText<Char>(target);
}

}  // namespace

#define KASTRA_OUT_TEXT(target) out(target)
#define KASTRA_DEFINE_RECEIPT_PROCESSOR_EXPORT(name, result, params, args, callback)    \
    KASTRA_API result name params {                                                     \
        return ReceiptProcessor::getInstance(callback, kastra::exportDevice).name args; \
    }                                                                                   \
    KASTRA_ALIAS(result, name, params)

KASTRA_RECEIPT_PROCESSOR_EXPORTS(KASTRA_DEFINE_RECEIPT_PROCESSOR_EXPORT, KASTRA_OUT_TEXT)
