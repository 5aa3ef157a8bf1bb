/*
 * Sends one command to the printer through a single engine instance. It keeps the outcome as an
 * error kind, a detail text, the printer's status bytes and the last frame, all held until the
 * next send. sendCommandToDevice runs a fixed chain: reset, connect once, flush, take the message
 * type from the command's second character, set the time-out, build the frame with FrameCodec,
 * write, then read and check the answer in the way that type needs. The first step that fails ends
 * the chain with its kind and text.
 */
#include "device/CommandEngine.h"

#include <charconv>
#include <exception>
#include <string>

#include "device/CFG.h"
#include "device/DeviceCommunicatorFactory.h"
#include "device/DeviceConnectionType.h"

namespace {

// More than a silent printer can have kept for us; a line that babbles
// longer is left to the next command's checks.
constexpr int kMaxDiscardedBytes = 4096;

// Room for the longest answers without growing while they arrive.
constexpr std::size_t kReceiveReserve = 3910;

struct StatusText {
    unsigned char key;
    std::string_view text;
};

constexpr StatusText kSte1Texts[] = {
    {0x30, "(0x30) Command OK"},
    {0x31, "(0x31) Out of paper, printer failure"},
    {0x32, "(0x32) Registers overflow"},
    {0x33, "(0x33) Clock failure or incorrect date & time"},
    {0x34, "(0x34) Opened fiscal receipt"},
    {0x35, "(0x35) Payment residue account"},
    {0x36, "(0x36) Opened non-fiscal receipt"},
    {0x37, "(0x37) Registered payment but receipt is not closed"},
    {0x38, "(0x38) Fiscal memory failure"},
    {0x39, "(0x39) Incorrect password"},
    {0x3A, "(0x3A) Missing external display"},
    {0x3B, "(0x3B) 24 hours without daily report"},
    {0x3C, "(0x3C) Overheated printer thermal head"},
    {0x3D, "(0x3D) Interrupt power supply in fiscal receipt"},
    {0x3E, "(0x3E) Electronic journal is full"},
    {0x3F, "(0x3F) Insufficient conditions"},
};

// Has no row for 0x39, so that byte shows as "(0x39) Unknown Error" in the STE2 line.
constexpr StatusText kSte2Texts[] = {
    {0x30, "(0x30) Command OK"},
    {0x31, "(0x31) Invalid command"},
    {0x32, "(0x32) Illegal command"},
    {0x33, "(0x33) Z daily report is not zero"},
    {0x34, "(0x34) Syntax error"},
    {0x35, "(0x35) Input registers overflow"},
    {0x36, "(0x36) Zero input registers"},
    {0x37, "(0x37) Unavailable transaction for correction"},
    {0x38, "(0x38) Insufficient amount on hand"},
    {0x3A, "(0x3A) No access"},
    {0x3B, "(0x3B) Certificates are not loaded"},
    {0x3C, "(0x3C) Illegal command, server communications are active"},
};

// Operator text of every error kind but 1, which lists the status bytes.
struct KindText {
    int kind;
    std::string_view heading;
    // When true, detail_ is appended as it stands, so those headings end in ": " or a line end.
    bool withDetail;
};

// A kind with no row here, other than kPrinterStatus, shows as kUndefinedKind.
constexpr KindText kKindTexts[] = {
    {CommandEngine::kSuccess, "Succes!", false},
    {CommandEngine::kWriteFailed, "Nu s-au putut trimite date catre casa de marcat: ", true},
    {CommandEngine::kReadFailed, "Eroare la citirea datelor de la casa e marcat: ", true},
    {CommandEngine::kBadAnswer, "Formatul datelor primite de la casa de marcat este incorect!\r\n",
     true},
    {CommandEngine::kInternal, "Eroare interna: ", true},
    {CommandEngine::kSimulation,
     "The command was correctly generated, but it was not sent to device, we are in SIMULATION "
     "mode!",
     false},
    {CommandEngine::kBadParameter, "Parametru comanda incorect: ", true},
    {CommandEngine::kConnection, "Nu s-a putut stabili conexiunea cu casa de marcat!\r\n", true},
};

constexpr std::string_view kPrinterStatusHeading =
    "Eroare interna raportata de catre casa de marcat: ";
constexpr std::string_view kUndefinedKind = "Eroare nedefinita!";
constexpr std::string_view kLineEnd = "\r\n";

// Texts stored in detail_ by the steps below; the channel's error is appended after those that end
// in a line end.
constexpr std::string_view kBadCommandLength = "Dimensiunea comenzii este incorecta!";
constexpr std::string_view kBadMessageType = "Tipul comenzii este incorect!";
constexpr std::string_view kConnectException = "Probleme de conectare cu casa de marcat!";
constexpr std::string_view kFlushException = "Probleme de comunicare cu casa de marcat!";
constexpr std::string_view kWriteFailedText = "Nu se pot trimite date catre casa de marcat!\r\n";
constexpr std::string_view kWriteException = "Exceptie la trimiterea datelor catre casa de marcat!";
constexpr std::string_view kReadException = "Exceptie la citirea datelor de la casa de marcat!";
constexpr std::string_view kReadFailedText = "Eroare returnata de functia read!\r\n";
constexpr std::string_view kReadPartialText =
    "Eroare returnata de functia read! S-au primit date partiale.\r\n";
constexpr std::string_view kNackOrRetry = "Received NACK or RETRY!";
constexpr std::string_view kBlobReadFailed =
    "Eroare la citirea datelor binare de la casa de marcat!\r\n";
constexpr std::string_view kBlobStartByte = "Byte-ul de start nu este Message start";
constexpr std::string_view kBlobHeaderReadFailed = "Eroare la citirea jurnalului electronic!\r\n";
constexpr std::string_view kBlobContentReadFailed =
    "Eroare la citirea continutului jurnalului electronic!\r\n";
constexpr std::string_view kUnexpectedReturn = "Unexpected return!";
constexpr std::string_view kEngineError = "Internal engine error: ";
constexpr std::string_view kEngineErrorUnknown = "Internal engine error!";

// Appends the table's line for the byte, or else an Unknown Error line without zero padding: 0x05
// gives "(0x5) Unknown Error" and 0xAB gives "(0xab) Unknown Error".
template <std::size_t N>
void appendStatusLine(std::string& text, const StatusText (&table)[N], unsigned char byte) {
    for (const StatusText& row : table) {
        if (row.key == byte) {
            text.append(row.text).append(kLineEnd);
            return;
        }
    }
    // An unknown byte prints in lower-case hex with a 0x prefix; zero prints bare.
    text += '(';
    if (byte != 0) {
        char digits[2];
        const auto result = std::to_chars(digits, digits + sizeof digits, byte, 16);
        text.append("0x").append(digits, result.ptr);
    } else {
        text += '0';
    }
    text.append(") Unknown Error").append(kLineEnd);
}

// Turns control bytes, the space and bytes from 0x80 up into a space, so the ASCII view keeps one
// character per frame byte.
char shownInFrame(unsigned char byte) {
    return byte <= 0x20 || byte >= 0x80 ? ' ' : static_cast<char>(byte);
}

std::string concat(std::string_view first, const std::string& second) {
    std::string text;
    text.reserve(first.size() + second.size());
    text.append(first).append(second);
    return text;
}

}  // namespace

// Built on the first call from the CONNECTION_TYPE of that moment; a later change to
// CONNECTION_TYPE does not reach the existing instance.
CommandEngine& CommandEngine::getInstance() {
    static CommandEngine instance(
        DeviceCommunicatorFactory::create(static_cast<DeviceConnectionType>(CFG::CONNECTION_TYPE)));
    return instance;
}

CommandEngine::CommandEngine(DeviceCommunicator communicator)
    : communicator_(std::move(communicator)) {
    received_.reserve(kReceiveReserve);
}

CommandEngine::~CommandEngine() = default;

// No exception leaves the engine. One thrown by a step gives kInternal with the exception's text,
// after a reset that also drops the frame and the bytes read so far. Building that text can itself
// throw, so the inner handlers fall back to an empty detail_.
int CommandEngine::sendCommandToDevice(const wchar_t*& command, AnswerParts& parts) {
    try {
        errorKind_ = internalSendCommandToDevice(command, parts);
    } catch (const std::exception& e) {
        resetErrorMessages();
        errorKind_ = kInternal;
        try {
            detail_ = concat(kEngineError, e.what());
        } catch (...) {
            detail_.clear();
        }
    } catch (...) {
        resetErrorMessages();
        errorKind_ = kInternal;
        try {
            detail_ = kEngineErrorUnknown;
        } catch (...) {
            detail_.clear();
        }
    }
    return errorKind_;
}

int CommandEngine::internalSendCommandToDevice(const wchar_t* command, AnswerParts& parts) {
    parts.clear();
    resetErrorMessages();
    if (const int kind = connectDevice(); kind != kSuccess) {
        return kind;
    }
    if (const int kind = flushDeviceBuffer(); kind != kSuccess) {
        return kind;
    }
    // A null command counts as empty and fails the length check below, as does a one-character
    // command.
    const std::wstring_view text = command != nullptr ? std::wstring_view(command) : L"";
    if (text.size() < 2) {
        return fail(kInternal, kBadCommandLength);
    }
    // The second character chooses the time-out, the frame layout, the way of reading and the
    // check of the answer.
    const auto type = static_cast<OptionMessageType>(text[1]);
    if (type == OptionMessageType::None) {
        return fail(kInternal, kBadMessageType);
    }
    if (const int kind = setDeviceResponseTimeout(type); kind != kSuccess) {
        return kind;
    }
    if (const int kind = buildFrame(text, type); kind != kSuccess) {
        return kind;
    }
    // Simulation stops after the frame is built, so the hex and ASCII views still show what would
    // have been sent.
    if (CFG::IS_SIMULATION != 0) {
        return kSimulation;
    }
    if (const int kind = writeFrame(); kind != kSuccess) {
        return kind;
    }
    if (const int kind = readAnswer(type, parts); kind != kSuccess) {
        return kind;
    }
    return processAnswer(type, parts);
}

void CommandEngine::resetErrorMessages() {
    errorKind_ = kSuccess;
    status_ = StatusBytes{};
    detail_.clear();
    lastFrame_.clear();
    hexForm_.clear();
    asciiForm_.clear();
    received_.clear();
}

int CommandEngine::fail(int kind, std::string_view text) {
    detail_.assign(text);
    return kind;
}

// detail_ is set even for a successful verdict, so it then holds whatever text FrameCodec returned
// with success.
int CommandEngine::fail(const FrameVerdict& verdict) {
    return fail(verdict.kind, verdict.detail);
}

// Runs one channel call. A false result gives the kind with the prefix followed by the channel's
// last error; an exception gives the kind with exceptionText. Connect and flush pass an empty
// prefix, so the channel's text stands alone.
template <typename Operation>
int CommandEngine::channelStep(Operation operation, int kind, std::string_view failurePrefix,
                               std::string_view exceptionText) {
    try {
        if (!operation()) {
            return fail(kind, concat(failurePrefix, communicator_.getLastError()));
        }
    } catch (...) {
        return fail(kind, exceptionText);
    }
    return kSuccess;
}

// connected_ stays true across sends until disconnectDevice; a failed connect leaves it false, so
// the next send tries again.
int CommandEngine::connectDevice() {
    if (connected_) {
        return kSuccess;
    }
    const int kind =
        channelStep([this] { return communicator_.connect(); }, kConnection, {}, kConnectException);
    connected_ = kind == kSuccess;
    return kind;
}

int CommandEngine::flushDeviceBuffer() {
    if (!connected_) {
        return kSuccess;
    }
    return channelStep([this] { return communicator_.flushBuffer(); }, kReadFailed, {},
                       kFlushException);
}

// Reconfigures the channel only when the type differs from timeoutType_; a failed setting leaves
// timeoutType_ unchanged. Unconnected, it returns kWriteFailed with no text.
int CommandEngine::setDeviceResponseTimeout(OptionMessageType type) {
    if (!connected_) {
        return kWriteFailed;
    }
    if (static_cast<wchar_t>(type) == timeoutType_) {
        return kSuccess;
    }
    if (!communicator_.setResponseTimeout(type)) {
        return fail(kWriteFailed, communicator_.getLastError());
    }
    timeoutType_ = static_cast<wchar_t>(type);
    return kSuccess;
}

// Short commands use their own layout without nbl_; the verdict's kind is the step's result.
int CommandEngine::buildFrame(std::wstring_view command, OptionMessageType type) {
    return fail(type == OptionMessageType::Short
                    ? FrameCodec::formatShortMessageToDevice(command, lastFrame_)
                    : FrameCodec::formatMessageToDevice(command, nbl_, lastFrame_));
}

int CommandEngine::writeFrame() {
    return channelStep([this] { return communicator_.write(lastFrame_.data(), lastFrame_.size()); },
                       kWriteFailed, kWriteFailedText, kWriteException);
}

// Ack, Data and any other type stop at the first ETX; AckPlus reads on until the series is
// complete.
int CommandEngine::readAnswer(OptionMessageType type, AnswerParts& parts) {
    try {
        switch (type) {
            case OptionMessageType::Binary:
                return readBinaryDataFromDevice(parts);
            case OptionMessageType::Short:
                return readShortDataFromDevice();
            case OptionMessageType::AckPlus:
                return readDataFromDevice(false);
            default:
                return readDataFromDevice(true);
        }
    } catch (...) {
        return fail(kReadFailed, kReadException);
    }
}

// A single byte, appended to received_, which the send already cleared; a failed read sets no
// text.
int CommandEngine::readShortDataFromDevice() {
    unsigned char byte = 0;
    if (!communicator_.readByte(&byte)) {
        return kReadFailed;
    }
    received_.push_back(byte);
    return kSuccess;
}

// A first byte of NACK or RETRY ends the read as a printer status. With stopAtFirstTerminator the
// first ETX ends the read, even as the first byte. Without it, an ETX ends the read only once
// isMessageFinalSuccess accepts all bytes so far, so earlier messages' ETX bytes are read past.
int CommandEngine::readDataFromDevice(bool stopAtFirstTerminator) {
    received_.clear();
    unsigned char byte = 0;
    if (!communicator_.readByte(&byte)) {
        return fail(kReadFailed, concat(kReadFailedText, communicator_.getReadError()));
    }
    received_.push_back(byte);
    if (byte == FrameCodec::kNack || byte == FrameCodec::kRetry) {
        return fail(kPrinterStatus, kNackOrRetry);
    }
    for (;;) {
        if (byte == FrameCodec::kEtx &&
            (stopAtFirstTerminator || FrameCodec::isMessageFinalSuccess(received_))) {
            return kSuccess;
        }
        if (!communicator_.readByte(&byte)) {
            // A series cut off after a whole message is judged by the series
            // check, which refuses it for want of its final message.
            if (received_.back() == FrameCodec::kEtx) {
                return kSuccess;
            }
            return fail(kReadFailed, concat(kReadPartialText, communicator_.getReadError()));
        }
        received_.push_back(byte);
    }
}

// Needs STX first, then reads the header until its ETX or until received_ exceeds kMaxBlobHeader
// bytes. The header's byte count is then read exactly (none when zero) and checked into parts.
// Failures here carry getLastError, not getReadError.
int CommandEngine::readBinaryDataFromDevice(AnswerParts& parts) {
    received_.clear();
    unsigned char byte = 0;
    if (!communicator_.readByte(&byte)) {
        return fail(kReadFailed, concat(kBlobReadFailed, communicator_.getLastError()));
    }
    if (byte != FrameCodec::kStx) {
        return fail(kPrinterStatus, kBlobStartByte);
    }
    received_.push_back(byte);
    while (byte != FrameCodec::kEtx && received_.size() <= FrameCodec::kMaxBlobHeader) {
        if (!communicator_.readByte(&byte)) {
            return fail(kReadFailed, concat(kBlobHeaderReadFailed, communicator_.getLastError()));
        }
        received_.push_back(byte);
    }
    std::size_t count = 0;
    if (const FrameVerdict verdict = FrameCodec::checkBinaryHeader(received_, nbl_, count);
        !verdict.ok()) {
        return fail(verdict);
    }
    // The header is dropped; the blob follows directly.
    received_.clear();
    received_.reserve(count);
    while (received_.size() < count) {
        if (!communicator_.readByte(&byte)) {
            return fail(kReadFailed, concat(kBlobContentReadFailed, communicator_.getLastError()));
        }
        received_.push_back(byte);
    }
    return fail(FrameCodec::checkBinaryBlob(received_, parts));
}

// Short answers are split without a verdict and always succeed; Ack, Data and AckPlus are checked
// against nbl_ and fill status_.
int CommandEngine::processAnswer(OptionMessageType type, AnswerParts& parts) {
    switch (type) {
        case OptionMessageType::Short:
            FrameCodec::processShortMessageResponse(received_, parts);
            return kSuccess;
        case OptionMessageType::Ack:
            return fail(FrameCodec::ackResponseCheck(received_, nbl_, status_));
        case OptionMessageType::Data:
            return fail(FrameCodec::processSingleMessageResponse(received_, nbl_, parts, status_));
        case OptionMessageType::AckPlus:
            return fail(FrameCodec::processAckPlusResponse(received_, nbl_, parts, status_));
        case OptionMessageType::Binary:
            // Read and checked in full by its reader.
            return kSuccess;
        default:
            return fail(kInternal, kUnexpectedReturn);
    }
}

// Builds into operatorText_, so the pointer stays valid until the next call. For a printer status,
// ste1 0x31 and ste2 0x30 give "STE1 (0x31) Out of paper, printer failure" and "STE2 (0x30)
// Command OK" after the heading and any detail.
const char* CommandEngine::getExceptionString() {
    std::string text;
    if (errorKind_ == kPrinterStatus) {
        text.append(kPrinterStatusHeading).append(kLineEnd);
        if (!detail_.empty()) {
            text.append(detail_).append(kLineEnd);
        }
        text.append("STE1 ");
        appendStatusLine(text, kSte1Texts, status_.ste1);
        text.append("STE2 ");
        appendStatusLine(text, kSte2Texts, status_.ste2);
    } else {
        text = kUndefinedKind;
        for (const KindText& row : kKindTexts) {
            if (row.kind == errorKind_) {
                text = row.heading;
                if (row.withDetail) {
                    text += detail_;
                }
                break;
            }
        }
    }
    operatorText_ = std::move(text);
    return operatorText_.c_str();
}

bool CommandEngine::isDeviceAvailable() {
    try {
        if (communicator_.isAvailable()) {
            return true;
        }
        detail_ = communicator_.getLastError();
    } catch (const std::exception& e) {
        detail_ = concat(kEngineError, e.what());
    } catch (...) {
        detail_ = kEngineErrorUnknown;
    }
    return false;
}

// The state is reset even when closing throws; timeoutType_ returns to None, so the next
// connection sets its time-out again.
void CommandEngine::disconnectDevice() {
    try {
        communicator_.disconnect();
    } catch (...) {
        // Closing is best effort; the next send connects again either way.
    }
    connected_ = false;
    timeoutType_ = static_cast<wchar_t>(OptionMessageType::None);
}

// Reads with the Short time-out until a read fails or 4096 bytes are gone. timeoutType_ stays
// Short, so the next command of another type sets its own time-out again.
void CommandEngine::discardLateAnswers() {
    if (!connected_) {
        return;
    }
    try {
        if (setDeviceResponseTimeout(OptionMessageType::Short) != kSuccess) {
            return;
        }
        unsigned char byte = 0;
        for (int i = 0; i < kMaxDiscardedBytes && communicator_.readByte(&byte); ++i) {
        }
    } catch (...) {
        // Nothing read is lost; the next command flushes and checks its answer.
    }
}

// n frame bytes give 3n - 1 characters, and an empty frame gives an empty string.
const char* CommandEngine::getLastCommandHex() {
    hexForm_.clear();
    hexForm_.reserve(lastFrame_.size() * 3);
    for (const unsigned char byte : lastFrame_) {
        if (!hexForm_.empty()) {
            hexForm_ += ' ';
        }
        hexForm_ += hexDigits[byte >> 4];
        hexForm_ += hexDigits[byte & 0x0F];
    }
    return hexForm_.c_str();
}

// A frame of exactly kAckLength bytes starting with STX is all labels. A longer one shows the
// bytes between its four header bytes and its last three, so for ten bytes, bytes 4 to 6. Any
// other frame is shown byte by byte.
const char* CommandEngine::getLastCommandAscii() {
    asciiForm_.clear();
    const std::size_t n = lastFrame_.size();
    if (n >= FrameCodec::kAckLength && lastFrame_[0] == FrameCodec::kStx) {
        if (n == FrameCodec::kAckLength) {
            asciiForm_ = "STX LEN NBL CMD CS CS ETX";
        } else {
            asciiForm_ = "STX LEN NBL CMD ";
            for (std::size_t i = 4; i + 3 < n; ++i) {
                asciiForm_ += shownInFrame(lastFrame_[i]);
            }
            asciiForm_ += " CS CS ETX ";
        }
    } else {
        for (const unsigned char byte : lastFrame_) {
            asciiForm_ += shownInFrame(byte);
        }
    }
    return asciiForm_.c_str();
}

int CommandEngine::lastErrorKind() const {
    return errorKind_;
}

unsigned char CommandEngine::lastSTE1() const {
    return status_.ste1;
}

unsigned char CommandEngine::lastSTE2() const {
    return status_.ste2;
}

const std::string& CommandEngine::detail() const {
    return detail_;
}
