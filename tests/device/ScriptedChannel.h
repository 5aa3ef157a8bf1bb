/*
 * Implements ICommChannel over in-memory state for engine tests. Reads take bytes from the input
 * queue that the test fills with queue, and writes append to written. Connect, flush, time-out,
 * write and read each pass their own Fault setting through act, which lets the call go on, makes
 * it return false, or throws. The calls counters and the timeouts log record what the engine did.
 */
#pragma once

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "device/ICommChannel.h"

// A channel for engine tests: reads come from a byte queue the test fills,
// writes are recorded, and each operation can fail or throw on demand.
class ScriptedChannel : public ICommChannel {
  public:
    enum class Fault { None, Fail, Throw, ThrowNonStd };

    struct Calls {
        int connect = 0;
        int disconnect = 0;
        int flush = 0;
        int write = 0;
        int available = 0;
    };

    std::deque<unsigned char> input;
    std::vector<unsigned char> written;
    std::vector<OptionMessageType> timeouts;
    Calls calls;

    Fault connectFault = Fault::None;
    Fault flushFault = Fault::None;
    Fault timeoutFault = Fault::None;
    Fault writeFault = Fault::None;
    Fault readFault = Fault::None;
    bool available = true;

    std::string lastError = "canal: ultima eroare";
    std::string readError = "Eroare: Read Timeout!";

    void queue(const std::vector<unsigned char>& bytes) {
        input.insert(input.end(), bytes.begin(), bytes.end());
    }

    bool connect() override {
        ++calls.connect;
        return act(connectFault);
    }
    void disconnect() override { ++calls.disconnect; }
    bool setResponseTimeout(OptionMessageType type) override {
        // The requested type is logged before the fault is applied, so it is recorded even when
        // the call fails or throws.
        timeouts.push_back(type);
        return act(timeoutFault);
    }
    bool flushBuffer() override {
        ++calls.flush;
        return act(flushFault);
    }
    bool write(unsigned char const* data, unsigned long long length) override {
        // Counted before the fault check, so failed writes count too, but only successful ones
        // reach written.
        ++calls.write;
        if (!act(writeFault)) {
            return false;
        }
        written.insert(written.end(), data, data + length);
        return true;
    }
    bool read(unsigned char* buffer, unsigned long long length) override {
        for (unsigned long long i = 0; i < length; ++i) {
            // A read stops at the first failing byte; bytes already taken stay consumed from the
            // queue and stored in buffer.
            if (!readByte(buffer + i)) {
                return false;
            }
        }
        return true;
    }
    // An empty queue behaves like a read time-out.
    bool readByte(unsigned char* byte) override {
        // The fault is checked first, so Throw throws even when the queue is empty.
        if (!act(readFault) || input.empty()) {
            return false;
        }
        *byte = input.front();
        input.pop_front();
        return true;
    }
    bool isAvailable() override {
        ++calls.available;
        return available;
    }
    std::string getLastError() const override { return lastError; }
    // Only lastError is cleared; readError keeps its text.
    void clearErrors() override { lastError.clear(); }
    std::string getReadError() const override { return readError; }

  private:
    static bool act(Fault fault) {
        switch (fault) {
            case Fault::None:
                return true;
            case Fault::Fail:
                return false;
            case Fault::Throw:
                throw std::runtime_error("port pierdut");
            case Fault::ThrowNonStd:
                throw 42;
        }
        // Reached only for a value outside the named enumerators.
        return false;
    }
};
