#pragma once

#include <cstddef>
#include <string>

#include "device/OptionMessageType.h"

enum serial_parity { spNONE = 0, spODD = 1, spEVEN = 2 };

// A serial port opened exclusively with fixed line settings (8 data bits, one
// stop bit, no flow control, DTR and RTS off), read and written synchronously.
// Reads wait at most the per-byte time-out of the current message type between
// two bytes; the four time-outs are copied from the configuration when the
// object is made.
class Tserial {
  public:
    // connect() result codes.
    static constexpr int kOk = 0;
    static constexpr int kEventMaskFailed = 1;
    static constexpr int kTimeoutsFailed = 2;
    static constexpr int kLineStateFailed = 4;
    static constexpr int kOpenFailed = 8;
    static constexpr int kNoPortName = 16;

    // Longest device path accepted; a longer one is refused, never cut.
    static constexpr std::size_t kMaxPathLength = 255;

    Tserial();
    ~Tserial();
    Tserial(const Tserial&) = delete;
    Tserial& operator=(const Tserial&) = delete;

    int connect(char const* path, unsigned long baudRate, serial_parity parity);
    void disconnect();
    bool purge();
    bool setTimeout(OptionMessageType type);
    bool sendArray(unsigned char const* data, unsigned long length);
    int getArray(unsigned char* buffer, unsigned long length);
    bool getChar(unsigned char* byte);

    bool isOpen() const { return fd_ >= 0; }
    // The system error number of the last failed operation; 0 when the last
    // read failed only because no byte came in time.
    int lastErrorNumber() const { return lastErrno_; }
    // Opens the path as connect() would and closes it again: 0 when the port
    // could be taken, else the system error number.
    static int probe(char const* path);

  private:
    struct Timeouts {
        int readMs;
        int writeMs;
    };

    void closeHandle();
    bool fail(int errorNumber);

    std::string portName_;
    unsigned long baudRate_ = 0;
    serial_parity parity_ = spNONE;
    int fd_ = -1;

    int readTimeoutDefault_;
    int writeTimeout_;
    int readTimeoutPing_;
    int readTimeoutBinary_;
    int readTimeoutAckPlus_;
    Timeouts defaultSet_;
    Timeouts pingSet_;
    Timeouts binarySet_;
    Timeouts ackPlusSet_;
    Timeouts current_;

    int lastErrno_ = 0;
};
