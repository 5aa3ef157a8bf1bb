/*
 * Wraps the command engine as one shared printer object. send() clears the last own error and
 * answer parts, refuses an invalid CommandBuilder without reaching the engine, and otherwise
 * leaves the answer in parts_ for the caller's reads. ownError_ holds this layer's message and
 * takes precedence over the engine's in getExceptionString(). WaitForDeviceReady() and IFD85()
 * build on Ping() to decide whether the printer can take a command, with limits and connection
 * type from CFG. busy_ is a flag that callers claim with tryTakeBusy() and give back with
 * releaseBusy().
 */
#include "commands/FiscalDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "device/CFG.h"

namespace {

constexpr unsigned char kPingByte = 0x09;
constexpr unsigned char kStatusReady = 0x40;
constexpr unsigned char kStatusBusy = 0x41;

struct PingText {
    unsigned char status;
    const char* text;
};

// Searched by GetPingCodeDescription; a status not listed gets kUndefinedPingStatus.
constexpr PingText kPingTexts[] = {
    {0x40, "Casa de marcat este ready!\r\n"},
    {0x41, "Casa de marcat este ocupata!\r\n"},
    {0x42, "Casa de marcat nu mai are hartie!\r\n"},
    {0x43, "Casa de marcat nu mai are hartie si este ocupata!\r\n"},
    {0x44, "Casa de marcat este supraincalzita!\r\n"},
    {0x45, "Casa de marcat este supraincalzita si ocupata!\r\n"},
    {0x48, "Casei de marcat ii lipseste afisajul extern!\r\n"},
    {0x49, "Casei de marcat ii lipseste afisajul extern si este ocupata!\r\n"},
    {0x50, "Casa de marcat asteapta parola (doar conexiune LAN sau WiFi)!\r\n"},
    {0x60, "Casa de marcat este deja ocupata cu alta conexiune (doar conexiune LAN sau WiFi)!\r\n"},
    {0x70, "Parola incorecta (doar conexiune LAN sau WiFi)!\r\n"},
};
constexpr const char* kUndefinedPingStatus = "Casa de marcat a returnat un status nedefinit!\r\n";

constexpr const char* kCheckPowerOn = "Verificati daca casa este pornita!";
constexpr const char* kNotInRegOper =
    "Nu se poate comunica cu casa de marcat. Verificati daca este in REG OPER!";
constexpr const char* kBluetoothNotInRegOper =
    "Nu se poate comunica prin Bluetooth cu casa de marcat. Verificati daca casa este in REG "
    "OPER!";
constexpr const char* kBluetoothUnstable =
    "Nu se poate comunica prin Bluetooth cu casa de marcat. Conexiunea este instabila!";
constexpr const char* kUnsupportedMode =
    "Mod indisponibil.Se poate comunica cu casa de marcat doar prin Bluetooth si Serial!";

void sleepFor(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace

FiscalDevice& FiscalDevice::getInstance() {
    // Built on first use and bound to the engine's single instance; the language makes this
    // initialization thread-safe.
    static FiscalDevice instance(CommandEngine::getInstance());
    return instance;
}

FiscalDevice::FiscalDevice(CommandEngine& engine, Sleeper sleep)
    : engine_(&engine), sleep_(sleep ? std::move(sleep) : Sleeper(sleepFor)) {}

bool FiscalDevice::tryTakeBusy() {
    unsigned char expected = 0;
    // Succeeds only for the caller that turns 0 into 1; any other caller gets false until
    // releaseBusy().
    return busy_.compare_exchange_strong(expected, 1);
}

void FiscalDevice::releaseBusy() {
    busy_.exchange(0);
}

const char* FiscalDevice::getExceptionString() {
    // The own message comes first, so a refusal or a ping description hides whatever the engine
    // last reported.
    if (!ownError_.empty()) {
        return ownError_.c_str();
    }
    return engine_->getExceptionString();
}

void FiscalDevice::ReportError(std::string text) {
    ownError_ = std::move(text);
}

void FiscalDevice::ReportInvalidOutput(unsigned long long count) {
    ownError_ = "Incorrect number of output parameters received: " + std::to_string(count);
}

int FiscalDevice::send(const CommandBuilder& command) {
    // Cleared before each command so that neither an old message nor old parts carry over into
    // this one's result.
    ownError_.clear();
    parts_.clear();
    if (!command.valid()) {
        ownError_ = "Parametru comanda incorect: " + command.invalidField();
        return CommandEngine::kBadParameter;
    }
    const wchar_t* text = command.str().c_str();
    return engine_->sendCommandToDevice(text, parts_);
}

bool FiscalDevice::execute(const CommandBuilder& command) {
    return send(command) == CommandEngine::kSuccess;
}

bool FiscalDevice::ReadAckPlusResponse(const CommandBuilder& command, const unsigned char*& data,
                                       unsigned int& length) {
    data = nullptr;
    length = 0;
    if (send(command) != CommandEngine::kSuccess) {
        return false;
    }
    // The response is the last part; data points into parts_ and lasts only until the next send().
    // An empty or missing part leaves data null and length 0, yet true comes back.
    if (!parts_.empty() && !parts_.back().empty()) {
        data = parts_.back().data();
        length = static_cast<unsigned int>(parts_.back().size());
    }
    return true;
}

bool FiscalDevice::requireParts(std::size_t count) {
    // A record expecting five parts that receives four fails and reports "...: 4".
    if (parts_.size() >= count) {
        return true;
    }
    ReportInvalidOutput(parts_.size());
    return false;
}

std::string FiscalDevice::getLastCommandAscii() {
    return engine_->getLastCommandAscii();
}

std::string FiscalDevice::getLastCommandHex() {
    return engine_->getLastCommandHex();
}

int FiscalDevice::Ping(StatusPing& status) {
    // data() adds the "*&" marker although the ping carries no field.
    const int kind = send(CommandBuilder(kPingByte, OptionMessageType::Short, L"Ping").data());
    // status keeps its earlier value unless a successful answer has a first byte.
    if (kind == CommandEngine::kSuccess && !parts_.empty() && !parts_.front().empty()) {
        status.status = parts_.front().front();
    }
    return kind;
}

void FiscalDevice::GetPingCodeDescription(unsigned char status) {
    const auto* row = std::find_if(std::begin(kPingTexts), std::end(kPingTexts),
                                   [status](const PingText& t) { return t.status == status; });
    ownError_ = row != std::end(kPingTexts) ? row->text : kUndefinedPingStatus;
}

bool FiscalDevice::WaitForDeviceReady() {
    ownError_.clear();
    StatusPing ping;
    // Limits below their smallest sensible value count as that value, so the
    // wait always ends.
    const auto atLimit = [](int count, int limit, int smallest) {
        // A limit of 0 with smallest 1 still ends the wait at the first silent ping.
        return count >= std::max(limit, smallest);
    };
    int unanswered = 0;
    // A printer that stayed silent may have kept our pings and answer them
    // all when it comes back, after the command that follows has flushed the
    // line. So after a silence a "ready" is taken only once the line has gone
    // quiet, from a ping of its own. A busy answer is the answer to the ping
    // just sent and leaves nothing behind.
    bool lateAnswersPossible = false;
    for (int attempt = 0;; ++attempt) {
        ping.status = 0;
        const int kind = Ping(ping);
        if (kind == CommandEngine::kSuccess) {
            if (ping.status == kStatusReady && lateAnswersPossible) {
                // The discarded ready may answer an earlier ping; continue pings again at once,
                // without the sleep, and takes the next ready.
                engine_->discardLateAnswers();
                lateAnswersPossible = false;
                continue;
            }
            if (ping.status == kStatusReady) {
                return true;
            }
            // A status other than ready or busy ends the wait with its text from kPingTexts, or
            // the undefined-status text.
            if (ping.status != kStatusBusy) {
                GetPingCodeDescription(ping.status);
                return false;
            }
            // attempt counts every ping, silent ones and the one whose ready was discarded
            // included; with PING_MAX_RETRY 3, a printer busy from the start is given up at its
            // fourth busy answer.
            if (atLimit(attempt, CFG::PING_MAX_RETRY, 0)) {
                GetPingCodeDescription(kStatusBusy);
                return false;
            }
            // A busy answer shows the line works, so the count of silent pings starts over.
            unanswered = 0;
        } else if (kind == CommandEngine::kConnection) {
            // A connection failure ends the wait at once; for a CONNECTION_TYPE other than 0, the
            // power hint is added to the engine's message.
            ownError_ = engine_->getExceptionString();
            if (CFG::CONNECTION_TYPE != 0) {
                ownError_ += kCheckPowerOn;
            }
            return false;
        } else {
            // Any other result counts as a silent ping.
            ++unanswered;
            lateAnswersPossible = true;
            switch (CFG::CONNECTION_TYPE) {
                case 1:
                    if (engine_->isDeviceAvailable()) {
                        // unanswered rises before the test, so a limit of 3 lets two silent pings
                        // pass and stops at the third.
                        if (atLimit(unanswered, CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE,
                                    1)) {
                            ownError_ = kBluetoothNotInRegOper;
                            return false;
                        }
                    } else {
                        engine_->disconnectDevice();
                        if (atLimit(unanswered, CFG::PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE,
                                    1)) {
                            ownError_ = kBluetoothUnstable;
                            return false;
                        }
                    }
                    break;
                case 0:
                    // Closed first so that the probe can open the port.
                    engine_->disconnectDevice();
                    if (!engine_->isDeviceAvailable()) {
                        ownError_ = engine_->getExceptionString();
                        return false;
                    }
                    if (atLimit(unanswered, CFG::PING_MAX_RETRY_NO_ANSWER_SERIAL, 1)) {
                        ownError_ = kNotInRegOper;
                        return false;
                    }
                    break;
                default:
                    // Connection types other than 0 and 1 cannot be waited on.
                    ownError_ = kUnsupportedMode;
                    return false;
            }
        }
        // With an interval of zero or less, pings follow one another without a pause.
        if (CFG::PING_INTERVAL > 0) {
            sleep_(CFG::PING_INTERVAL);
        }
    }
}

bool FiscalDevice::IFD80() {
    // Closes the link and reports success whatever its state.
    engine_->disconnectDevice();
    return true;
}

bool FiscalDevice::IFD85() {
    ownError_.clear();
    StatusPing ping;
    const int kind = Ping(ping);
    if (kind == CommandEngine::kConnection) {
        ownError_ = engine_->getExceptionString();
        if (CFG::CONNECTION_TYPE != 0) {
            ownError_ += kCheckPowerOn;
        }
        return false;
    }
    if (kind == CommandEngine::kSuccess) {
        if (ping.status == kStatusReady) {
            return true;
        }
        GetPingCodeDescription(ping.status);
        return false;
    }
    // A single ping with no retries. When it is not answered, the message is set only while the
    // device is reported available; otherwise false comes back with ownError_ empty, so
    // getExceptionString() falls back to the engine's text.
    if (engine_->isDeviceAvailable()) {
        ownError_ = kNotInRegOper;
    }
    return false;
}
