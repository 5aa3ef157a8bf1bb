/*
 * Bounds the amount from minus SCOATERE_NUMERAR_MAX up to SCOATERE_NUMERAR_MIN. The cast to signed
 * before negating keeps the lower bound negative.
 */
#include "receipts/ComandaScoatereNumerar.h"

#include "device/CFG.h"

ComandaScoatereNumerar::ComandaScoatereNumerar(FiscalDevice& printer)
    : CashOperationCommand(printer, CMD_SCOATERE_NUMERAR,
                           -static_cast<std::int64_t>(CFG::SCOATERE_NUMERAR_MAX),
                           CFG::SCOATERE_NUMERAR_MIN) {}
