/*
 * Turns the bytes a client writes into what the printer sends back. receive feeds the bytes one at
 * a time to the frame reader and logs each finished message. answerShort handles short messages,
 * and answerCommand handles framed commands through execute, findHandler and AnswerEncoder. A
 * fault taken from the queue can replace, delay, corrupt or drop each answer. Successful commands
 * book print time through startPrinting, and short answers carry the busy bit until that time has
 * passed. Every entry point holds mutex_, and receive keeps it through the whole batch, handlers
 * included.
 */
#include "emulator/PrinterEmulator.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "emulator/AnswerEncoder.h"

namespace emulator {

namespace {

// Lines a command that succeeded puts on paper, roughly as a thermal receipt
// printer lays them out; the receipt end carries totals, VAT and the fiscal
// footer. An empty field stands for any first field.
struct PrintedLines {
    unsigned char command;
    std::string_view firstField;
    int lines;
};

// Rows are searched from the top and the first match wins, so 0x7C prints only with first field
// "X" or "Z"; with any other first field it prints nothing.
constexpr PrintedLines kPrintedLines[] = {
    {0x30, "", 5}, {0x2E, "", 5},   {0x31, "", 2},   {0x3D, "", 2}, {0x34, "", 2}, {0x32, "", 2},
    {0x3C, "", 2}, {0x3E, "", 1},   {0x33, "", 1},   {0x35, "", 2}, {0x38, "", 8}, {0x36, "", 10},
    {0x2F, "", 3}, {0x39, "", 3},   {0x37, "", 1},   {0x51, "", 4}, {0x2B, "", 1}, {0x3A, "", 25},
    {0x3B, "", 6}, {0x7C, "X", 30}, {0x7C, "Z", 30},
};

// Set in a ping status while the printer is busy (0x40 ready, 0x41 busy, 0x43
// out of paper and busy...).
constexpr unsigned char kBusyBit = 0x01;

// Returns the first matching row's count, or 0 for a command that is not listed. For example, 0x36
// gives 10 and 0x7C with first field "Z" gives 30.
int linesPrintedBy(const CommandRequest& request) {
    for (const PrintedLines& row : kPrintedLines) {
        if (row.command == request.command &&
            (row.firstField.empty() || row.firstField == request.firstField())) {
            return row.lines;
        }
    }
    return 0;
}

// Joins every message of one answer into a single emission, so that a multi-message answer such as
// a blob leaves back to back after one delay.
Emission concatenated(const std::vector<Bytes>& messages, int delayMs) {
    Emission emission = Emission::of({}, delayMs);
    for (const Bytes& message : messages) {
        emission.bytes.insert(emission.bytes.end(), message.begin(), message.end());
    }
    return emission;
}

// For a data message, the byte at index 1 is raised by one and WireFormat::resealDataMessage is
// then applied to the message.
void corruptLength(Bytes& first) {
    if (first.front() == WireFormat::kAck) {
        // An ACK has no LEN byte: one status byte too many makes it 8 bytes long.
        first.insert(first.begin() + 4, first[3]);
        return;
    }
    ++first[1];
    WireFormat::resealDataMessage(first);
}

void corruptChecksum(std::vector<Bytes>& messages, bool blob) {
    // A blob header's checksum goes unchecked; what protects a blob is its digest.
    Bytes& target = blob ? messages.back() : messages.front();
    // For a blob, the last byte of the last message is changed; otherwise the second-to-last byte
    // of the first message is changed. Flipping the low bit turns 0x5A into 0x5B.
    const std::size_t at = blob ? target.size() - 1 : target.size() - 2;
    target[at] ^= 0x01;
}

}  // namespace

// Replaces any handler already registered for this command byte.
void PrinterEmulator::on(unsigned char command, Handler handler) {
    std::lock_guard lock(mutex_);
    handlers_[command] = std::move(handler);
}

// The key matches only when the first field is exactly equal to the string; a later call with the
// same pair replaces the earlier handler.
void PrinterEmulator::on(unsigned char command, const std::string& firstField, Handler handler) {
    std::lock_guard lock(mutex_);
    fieldHandlers_[{command, firstField}] = std::move(handler);
}

void PrinterEmulator::setClock(Now now) {
    std::lock_guard lock(mutex_);
    now_ = std::move(now);
}

void PrinterEmulator::setLinePrintTime(std::chrono::milliseconds perLine) {
    std::lock_guard lock(mutex_);
    linePrintTime_ = perLine;
}

// The checks run before the lock is taken, so a rejected date or time leaves the stored values
// untouched.
bool PrinterEmulator::fixClock(const std::string& date, const std::string& time) {
    if (!ReportState::isDate(date) || !ReportState::isTime(time)) {
        return false;
    }
    std::lock_guard lock(mutex_);
    state_.reports.date = date;
    state_.reports.time = time;
    return true;
}

std::chrono::milliseconds PrinterEmulator::printTime() const {
    std::lock_guard lock(mutex_);
    return printTime_;
}

int PrinterEmulator::printedLines() const {
    std::lock_guard lock(mutex_);
    return printedLines_;
}

PrinterEmulator::Clock::duration PrinterEmulator::printingLeft() const {
    std::lock_guard lock(mutex_);
    // Clamped at zero once printingUntil_ has passed, so a printer that is idle reports nothing
    // left.
    return std::max(printingUntil_ - now_(), Clock::duration{0});
}

int PrinterEmulator::busyAnswers() const {
    std::lock_guard lock(mutex_);
    return busyAnswers_;
}

void PrinterEmulator::inject(const Fault& fault) {
    std::lock_guard lock(mutex_);
    faults_.push(fault);
}

void PrinterEmulator::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::size_t PrinterEmulator::pendingFaults() const {
    std::lock_guard lock(mutex_);
    return faults_.size();
}

bool PrinterEmulator::midFrame() const {
    std::lock_guard lock(mutex_);
    return reader_.midFrame();
}

void PrinterEmulator::dropIncompleteFrame() {
    std::lock_guard lock(mutex_);
    reader_.dropIncomplete();
}

std::vector<Bytes> PrinterEmulator::receivedMessages() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<CommandRequest> PrinterEmulator::receivedCommands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

std::size_t PrinterEmulator::ignoredBytes() const {
    std::lock_guard lock(mutex_);
    return reader_.ignoredBytes();
}

std::string PrinterEmulator::handlerError() const {
    std::lock_guard lock(mutex_);
    return handlerError_;
}

// A single call may complete several messages and so return several emissions, in the order they
// were received. A partial frame stays in reader_ between calls.
std::vector<Emission> PrinterEmulator::receive(const unsigned char* bytes, std::size_t count) {
    std::lock_guard lock(mutex_);
    std::vector<Emission> emissions;
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<IncomingMessage> message = reader_.push(bytes[i]);
        if (!message) {
            continue;
        }
        // Logged before it is answered, so messages that get no answer, or a bare NACK, still
        // appear in receivedMessages.
        received_.push_back(message->raw);
        std::optional<Emission> emission;
        switch (message->kind) {
            case IncomingMessage::Kind::Short:
                emission = answerShort(message->request);
                break;
            case IncomingMessage::Kind::Command:
                commands_.push_back(message->request);
                emission = answerCommand(message->request);
                break;
            case IncomingMessage::Kind::Malformed:
                // A frame the printer cannot trust carries no sequence number
                // it could echo either: a bare NACK.
                emission = Emission::of({WireFormat::kNack});
                break;
        }
        // Held in the receive buffer while paused: answered when it wakes.
        const Clock::time_point now = now_();
        if (emission && now < pausedUntil_) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(pausedUntil_ - now);
            emission->delayMs = std::max(emission->delayMs, static_cast<int>(wait.count()));
        }
        // No emission means the printer stays silent for this message.
        if (emission) {
            emissions.push_back(std::move(*emission));
        }
    }
    return emissions;
}

// Example: a pingStatus of 0x40 while printing goes out as 0x41, and busyAnswers_ counts it even
// if a fault then replaces or drops that answer.
std::optional<Emission> PrinterEmulator::answerShort(const CommandRequest& request) {
    // The status request 0x04 gets the same one status byte as the ping: the
    // engine reads exactly one byte for either.
    unsigned char status = state_.pingStatus;
    if (now_() < printingUntil_) {
        // The busy bit next to whatever else the status says.
        status |= kBusyBit;
        ++busyAnswers_;
    }
    int delayMs = 0;
    // Only faults that apply to short messages with this byte are taken. Kinds with no case here,
    // such as Status, are used up without changing the answer.
    if (const std::optional<Fault> fault = faults_.take(true, request.command)) {
        switch (fault->kind) {
            case Fault::Kind::Silence:
            case Fault::Kind::DropAnswer:
                return std::nullopt;
            case Fault::Kind::HangUp:
                return Emission::lineDown();
            case Fault::Kind::Nack:
                status = WireFormat::kNack;
                break;
            case Fault::Kind::Retry:
                status = WireFormat::kRetry;
                break;
            case Fault::Kind::BusyPings:
                status = WireFormat::kBusy;
                break;
            case Fault::Kind::PingStatus:
                status = fault->pingStatus;
                break;
            case Fault::Kind::Late:
                delayMs = fault->delayMs;
                break;
            // Pause still answers now with the status; receive then holds that answer until the
            // pause ends.
            case Fault::Kind::Pause:
                pausedUntil_ = now_() + std::chrono::milliseconds(fault->delayMs);
                break;
            default:
                break;
        }
    }
    return Emission::of({status}, delayMs);
}

// A Pause still lets the command run normally, only delayed. Silence, HangUp, Nack, Retry and
// Status answer without running the handler, so the state is untouched. The remaining kinds run
// the handler, so the command takes effect and may start printing even when its answer is dropped
// or corrupted.
std::optional<Emission> PrinterEmulator::answerCommand(const CommandRequest& request) {
    const std::optional<Fault> fault = faults_.take(false, request.command);
    const auto faultIs = [&fault](Fault::Kind kind) { return fault && fault->kind == kind; };
    if (faultIs(Fault::Kind::Pause)) {
        pausedUntil_ = now_() + std::chrono::milliseconds(fault->delayMs);
    }
    // Faults that stop the command before it runs.
    if (faultIs(Fault::Kind::Silence)) {
        return std::nullopt;
    }
    if (faultIs(Fault::Kind::HangUp)) {
        return Emission::lineDown();
    }
    if (faultIs(Fault::Kind::Nack) || faultIs(Fault::Kind::Retry)) {
        return Emission::of({faultIs(Fault::Kind::Nack) ? WireFormat::kNack : WireFormat::kRetry});
    }
    // An ACK that echoes the request's sequence with the fault's two status bytes; the handler
    // does not run.
    if (faultIs(Fault::Kind::Status)) {
        return Emission::of(WireFormat::ack(request.sequence, fault->ste1, fault->ste2));
    }

    // The answer is encoded with the sequence that follows the request's instead of echoing it.
    const unsigned char nbl = faultIs(Fault::Kind::WrongSequence)
                                  ? WireFormat::nextSequence(request.sequence)
                                  : request.sequence;
    bool blob = false;
    std::vector<Bytes> messages = execute(request, nbl, blob);
    // An empty result means the handler or the encoder threw. DropAnswer is checked after execute,
    // so the command takes effect but the client hears nothing.
    if (messages.empty() || faultIs(Fault::Kind::DropAnswer)) {
        return std::nullopt;
    }
    if (faultIs(Fault::Kind::WrongChecksum)) {
        corruptChecksum(messages, blob);
    }
    if (faultIs(Fault::Kind::WrongLength)) {
        corruptLength(messages.front());
    }
    // A Late fault delays the whole joined answer, not just its first message.
    return concatenated(messages, faultIs(Fault::Kind::Late) ? fault->delayMs : 0);
}

// Field-keyed handlers are tried first, then the plain handler; the result is null when neither
// exists. Example: with only on(0x49, "H"), a 0x49 command whose first field is "F" finds no
// handler.
const PrinterEmulator::Handler* PrinterEmulator::findHandler(const CommandRequest& request) const {
    const auto keyed = fieldHandlers_.find({request.command, request.firstField()});
    if (keyed != fieldHandlers_.end()) {
        return &keyed->second;
    }
    const auto plain = handlers_.find(request.command);
    return plain == handlers_.end() ? nullptr : &plain->second;
}

std::vector<Bytes> PrinterEmulator::execute(const CommandRequest& request, unsigned char nbl,
                                            bool& blob) {
    const Handler* handler = findHandler(request);
    if (handler == nullptr) {
        // An unhandled command gets an ACK with kUnknownSte1 and kUnknownSte2, is not counted in
        // commandsExecuted and prints nothing.
        return AnswerEncoder::encode(Answer::ack(kUnknownSte1, kUnknownSte2), nbl, request.command);
    }
    try {
        // The handler runs under mutex_ and may change state_ directly; those changes remain even
        // if encoding then throws.
        const Answer answer = (*handler)(request, state_);
        blob = answer.kind == Answer::Kind::Blob;
        std::vector<Bytes> messages = AnswerEncoder::encode(answer, nbl, request.command);
        ++state_.commandsExecuted;
        // Only when both status bytes are kStatusOk does the command put lines on paper.
        if (answer.ste1 == WireFormat::kStatusOk && answer.ste2 == WireFormat::kStatusOk) {
            startPrinting(request);
        }
        return messages;
    } catch (const std::exception& error) {
        handlerError_ = error.what();
    } catch (...) {
        handlerError_ = "handler threw";
    }
    return {};
}

// Lines are counted even when the line time is zero; print time is booked only when the line time
// is positive. Example: at 20 ms per line, with printing due to finish in 50 ms, a 0x38 command
// adds 8 lines and 160 ms, so printing now ends 210 ms from now.
void PrinterEmulator::startPrinting(const CommandRequest& request) {
    const int lines = linesPrintedBy(request);
    if (lines == 0) {
        return;
    }
    printedLines_ += lines;
    if (linePrintTime_.count() <= 0) {
        return;
    }
    // Lines queue behind those still printing.
    const std::chrono::milliseconds time = linePrintTime_ * lines;
    printingUntil_ = std::max(printingUntil_, now_()) + time;
    printTime_ += time;
}

}  // namespace emulator
