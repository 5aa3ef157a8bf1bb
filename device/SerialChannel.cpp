/*
 * Adapts a Tserial port to the ICommChannel interface and reads the port name and speed from CFG
 * on each connect. It turns failures into operator text in lastError_, adding systemErrorText of
 * Tserial's last errno where there is one. Open failures also get advice chosen by error number.
 * Read failures leave lastError_ untouched; getReadError explains them on demand.
 */
#include "device/SerialChannel.h"

#include <cerrno>
#include <climits>

#include "device/CFG.h"
#include "device/SystemErrorText.h"

namespace {
constexpr const char* kSystemError = "\r\nEroare sistem: ";
}  // namespace

std::string SerialChannel::devicePath(char const* portName) {
    // A name starting with '/' is taken as a full path, so "ttyUSB0" gives "/dev/ttyUSB0" while
    // "/dev/ttyS1" stays as it is.
    if (portName[0] == '/') {
        return portName;
    }
    return std::string("/dev/") + portName;
}

void SerialChannel::getSerialConnectErrorString(unsigned int errorNumber, std::string const& port,
                                                std::string& text) {
    text = "Portul " + port + " nu este accesibil! ";
    // ENOENT, ENXIO and ENODEV mean nothing answers at that path. EBUSY and EWOULDBLOCK come from
    // Tserial's exclusive open, meaning another program holds the port.
    switch (errorNumber) {
        case ENOENT:
        case ENXIO:
        case ENODEV:
            text += "Verificati daca casa de marcat este pornita si cablul conectat!";
            break;
        case EBUSY:
        case EWOULDBLOCK:
            text += "Este deschis de alta aplicatie!";
            break;
        default:
            text += "Cod eroare sistem: " + std::to_string(errorNumber);
            break;
    }
}

bool SerialChannel::failWith(char const* what) {
    lastError_ = std::string(what) + kSystemError + systemErrorText(serial_.lastErrorNumber());
    return false;
}

bool SerialChannel::connect() {
    lastError_.clear();
    const std::string port = CFG::SERIAL_PORT;
    const int speed = CFG::SERIAL_PORT_SPEED;
    // A negative configured speed becomes 0, which Tserial's line setup refuses with EINVAL, so it
    // shows up here as a line-state failure.
    const int code = serial_.connect(devicePath(port.c_str()).c_str(),
                                     static_cast<unsigned long>(speed < 0 ? 0 : speed), spNONE);
    if (code == Tserial::kOk) {
        return true;
    }
    const int errorNumber = serial_.lastErrorNumber();
    std::string advice;
    getSerialConnectErrorString(static_cast<unsigned int>(errorNumber), port, advice);
    lastError_ = "Conectarea cu portul serial a esuat! Port: " + port +
                 " , Viteza: " + std::to_string(speed) + ". " +
                 "\r\nCod eroare interna: " + std::to_string(code) + kSystemError +
                 systemErrorText(errorNumber) + advice;
    return false;
}

void SerialChannel::disconnect() {
    serial_.disconnect();
}

bool SerialChannel::setResponseTimeout(OptionMessageType type) {
    if (serial_.setTimeout(type)) {
        return true;
    }
    return failWith("Functia SerialChannel::setTimeout a esuat!");
}

// Tserial::purge throws std::runtime_error when no port is open, and that exception passes through
// here.
bool SerialChannel::flushBuffer() {
    if (serial_.purge()) {
        return true;
    }
    return failWith("Nu s-a putut face purge la portul serial!");
}

bool SerialChannel::write(unsigned char const* data, unsigned long long length) {
    // Tserial takes an unsigned long length, so a larger one is refused before any call and has no
    // system error to append.
    if (length > ULONG_MAX) {
        lastError_ = "Nu s-a putut scrie pe portul serial!";
        return false;
    }
    if (serial_.sendArray(data, static_cast<unsigned long>(length))) {
        return true;
    }
    return failWith("Nu s-a putut scrie pe portul serial!");
}

bool SerialChannel::read(unsigned char* buffer, unsigned long long length) {
    // Zero-length and over-INT_MAX reads fail without touching lastError_. getArray reports its
    // count as an int, and nonzero there means every byte arrived.
    if (length == 0 || length > INT_MAX) {
        return false;
    }
    return serial_.getArray(buffer, static_cast<unsigned long>(length)) != 0;
}

bool SerialChannel::readByte(unsigned char* byte) {
    return serial_.getChar(byte);
}

bool SerialChannel::isAvailable() {
    const std::string port = CFG::SERIAL_PORT;
    // probe opens and closes the port exclusively, so a port held by another program counts as
    // unavailable. Only the advice is stored, without the system error text.
    const int errorNumber = Tserial::probe(devicePath(port.c_str()).c_str());
    if (errorNumber == 0) {
        return true;
    }
    getSerialConnectErrorString(static_cast<unsigned int>(errorNumber), port, lastError_);
    return false;
}

std::string SerialChannel::getReadError() const {
    const int errorNumber = serial_.lastErrorNumber();
    // A zero errno after a failed read means getArray ran out of time waiting for a byte.
    if (errorNumber == 0) {
        return "Eroare: Read Timeout!";
    }
    return std::string("Eroare sistem: ") + systemErrorText(errorNumber);
}
