/*
 * Turns receipt lines into commands. getInstance builds one decoder on its first call, over the
 * process-wide printer, and the constructor fills the Orvel map and the FiscalNet map.
 * DecodeCommand picks the map from the encoding, looks up the line's first field and runs that
 * handler on the fields. It turns each failure into error text, so callers get either a command or
 * null. The factories build the opening, closing and cancelling commands that receipts add
 * themselves.
 */
#include "receipts/CommandDecoder.h"

#include "commands/FiscalDevice.h"
#include "device/CFG.h"
#include "receipts/ComandaCancelReceiptProprie_BonCurent.h"
#include "receipts/ComandaCancelReceiptProprie_BonPrecedent.h"
#include "receipts/ComandaCloseCashPayReceipt.h"
#include "receipts/ComandaCloseCashPayReceipt_BonPrecedent.h"
#include "receipts/ComandaCloseNonFiscalReceipt.h"
#include "receipts/ComandaCloseReceipt.h"
#include "receipts/ComandaOpenNonFiscalReceipt.h"
#include "receipts/ComandaOpenReceipt.h"
#include "receipts/DecoderSupport.h"
#include "receipts/TextHelpers.h"
#include "receipts/eTipCodare.h"

#include <exception>
#include <stdexcept>

CommandDecoder& CommandDecoder::getInstance() {
    // A function-local static is constructed once, even when threads race on the first call. Every
    // later call returns the same decoder.
    static CommandDecoder decoder(FiscalDevice::getInstance());
    return decoder;
}

CommandDecoder::CommandDecoder(FiscalDevice& printer) : device_(printer) {
    createFunctionMap1();
    createFunctionMap2();
}

CommandDecoder::FunctionMap CommandDecoder::mapOf(std::span<const HandlerRow> rows) {
    FunctionMap map;
    for (const HandlerRow& row : rows) {
        // emplace keeps the first row for a key, so a repeated key later in the rows is ignored
        // rather than overwriting the earlier one.
        map.emplace(row.key, row.handler);
    }
    return map;
}

CommandDecoder::Command CommandDecoder::DecodeCommand(int encoding,
                                                      std::vector<std::string>& fields,
                                                      std::string& error) const {
    const FunctionMap* map = nullptr;
    if (encoding == OrvelEncoding) {
        map = &functionMap1_;
    } else if (encoding == FiscalNetEncoding) {
        map = &functionMap2_;
    } else {
        throw std::runtime_error("Configurare invalida pentru format-ul bonului!");
    }
    // A handler may rewrite the fields; the key is taken before it runs.
    const std::string key = fields.empty() ? std::string() : fields.front();
    const auto entry = map->find(key);
    if (entry == map->end()) {
        // For example, an unknown first field "Q" gives the error "Q: Command not defined".
        error = key + ": Command not defined";
        return nullptr;
    }
    try {
        Command command = (this->*(entry->second))(fields);
        // A handler returns null for a wrong field count. That case is reported too, and the null
        // is still returned.
        if (command == nullptr) {
            error = key + " Invalid command";
        }
        return command;
    } catch (const std::invalid_argument& failure) {
        error = key + " Invalid argument: " + failure.what();
    } catch (const std::exception& failure) {
        error = key + ": " + failure.what();
    } catch (...) {
        // Anything not derived from std::exception still becomes error text instead of leaving the
        // decoder.
        error = key + ": Unknow Exception";
    }
    return nullptr;
}

CommandDecoder::Command CommandDecoder::command_RO() const {
    // Each factory makes a new command bound to the same printer, and the unique_ptr hands
    // ownership to the caller.
    return std::make_unique<ComandaOpenReceipt>(device_, CFG::OPER_NUM,
                                                decoder_support::operatorPassword(),
                                                OptionFiscalReceiptPrintType_0);
}

CommandDecoder::Command CommandDecoder::command_RON() const {
    return std::make_unique<ComandaOpenNonFiscalReceipt>(
        device_, CFG::OPER_NUM, decoder_support::operatorPassword(), OptionNonFiscalPrintType_0);
}

CommandDecoder::Command CommandDecoder::command_RC() const {
    return std::make_unique<ComandaCloseReceipt>(device_);
}

CommandDecoder::Command CommandDecoder::command_RCC() const {
    return std::make_unique<ComandaCloseCashPayReceipt>(device_);
}

CommandDecoder::Command CommandDecoder::command_RCP() const {
    return std::make_unique<ComandaCloseCashPayReceipt_BonPrecedent>(device_);
}

CommandDecoder::Command CommandDecoder::command_RCN() const {
    return std::make_unique<ComandaCloseNonFiscalReceipt>(device_);
}

CommandDecoder::Command CommandDecoder::command_RXP() const {
    return std::make_unique<ComandaCancelReceiptProprie_BonPrecedent>(device_);
}

CommandDecoder::Command CommandDecoder::command_RXC() const {
    return std::make_unique<ComandaCancelReceiptProprie_BonCurent>(device_);
}

// Skips the characters isReceiptSpace accepts, then at most one '-'. So "  -12" gives "12", "--5"
// gives "-5", and text with no minus loses only its leading spaces.
std::string CommandDecoder::removeMinus(const std::string& text) {
    std::size_t start = 0;
    while (start < text.size() && isReceiptSpace(text[start])) {
        ++start;
    }
    if (start < text.size() && text[start] == '-') {
        ++start;
    }
    return text.substr(start);
}
