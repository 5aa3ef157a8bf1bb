#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "device/AnswerParts.h"
#include "device/DeviceCommunicator.h"
#include "device/FrameCodec.h"
#include "device/ICommChannel.h"
#include "device/OptionMessageType.h"

// The one object through which the library talks to the printer: frames a
// command string, sends it, reads and checks the answer of its message type and
// cuts it into answer parts. It keeps the result of the last exchange (error
// kind, detail, status bytes, last frame) and composes the operator text.
// One caller at a time; the printer object's busy flag sees to that.
class CommandEngine {
  public:
    // Error kinds returned by sendCommandToDevice.
    enum ErrorKind : int {
        kSuccess = 0,
        kPrinterStatus = 1,
        kWriteFailed = 2,
        kReadFailed = 3,
        kBadAnswer = 4,
        kInternal = 5,
        kSimulation = 6,
        kBadParameter = 7,
        kConnection = 8,
    };

    // The process-wide engine, built on first use with the channel of the
    // connection type configured at that moment.
    static CommandEngine& getInstance();

    // An engine over a given channel (tests, tools); a communicator without a
    // channel makes every send fail at the connect step.
    explicit CommandEngine(DeviceCommunicator communicator);
    ~CommandEngine();
    CommandEngine(const CommandEngine&) = delete;
    CommandEngine& operator=(const CommandEngine&) = delete;

    int sendCommandToDevice(const wchar_t*& command, AnswerParts& parts);
    const char* getExceptionString();
    bool isDeviceAvailable();
    void disconnectDevice();
    // Reads and throws away what arrives until the line stays quiet for a
    // ping's read time-out: answers a printer kept while it was silent and
    // sends all at once when it comes back.
    void discardLateAnswers();
    const char* getLastCommandAscii();
    const char* getLastCommandHex();

    int lastErrorKind() const;
    unsigned char lastSTE1() const;
    unsigned char lastSTE2() const;
    const std::string& detail() const;

  private:
    int internalSendCommandToDevice(const wchar_t* command, AnswerParts& parts);
    void resetErrorMessages();
    int fail(int kind, std::string_view text);
    int fail(const FrameVerdict& verdict);

    // One channel operation: on false its last error (after the prefix)
    // becomes the detail, on an exception the fixed text does.
    template <typename Operation>
    int channelStep(Operation operation, int kind, std::string_view failurePrefix,
                    std::string_view exceptionText);
    int connectDevice();
    int flushDeviceBuffer();
    int setDeviceResponseTimeout(OptionMessageType type);
    int buildFrame(std::wstring_view command, OptionMessageType type);
    int writeFrame();
    int readAnswer(OptionMessageType type, AnswerParts& parts);
    int readShortDataFromDevice();
    int readDataFromDevice(bool stopAtFirstTerminator);
    int readBinaryDataFromDevice(AnswerParts& parts);
    int processAnswer(OptionMessageType type, AnswerParts& parts);

    static constexpr char hexDigits[] = "0123456789ABCDEF";

    DeviceCommunicator communicator_;
    int errorKind_ = kSuccess;
    StatusBytes status_;
    std::string detail_;
    wchar_t timeoutType_ = static_cast<wchar_t>(OptionMessageType::None);
    std::vector<unsigned char> lastFrame_;
    std::string hexForm_;
    std::string asciiForm_;
    std::vector<unsigned char> received_;
    unsigned char nbl_ = FrameCodec::kInitialNbl;
    bool connected_ = false;
    std::string operatorText_;
};
