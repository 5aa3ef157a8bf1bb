/*
 * Defines one C export per row of the printer operation table; each adds the message pointer and
 * runs its FiscalDevice member through runPrinterOperation.
 */
#include "api/ExportMacros.h"
#include "api/PrinterExportTable.h"
#include "api/PrinterOperation.h"

// Arguments such as *a1 sit inside the lambda, so result pointers are dereferenced only after
// runPrinterOperation has refused null ones.
#define KASTRA_DEFINE_PRINTER_EXPORT(name, params, args, required)                  \
    KASTRA_API bool name(KASTRA_PARAMS_THEN params const char** message) {          \
        return kastra::runPrinterOperation(                                         \
            message, {KASTRA_UNPACK required},                                      \
            [&](FiscalDevice& device) { return device.name(KASTRA_UNPACK args); }); \
    }                                                                               \
    KASTRA_ALIAS(bool, name, (KASTRA_PARAMS_THEN params const char** message))

KASTRA_PRINTER_EXPORTS(KASTRA_DEFINE_PRINTER_EXPORT)
