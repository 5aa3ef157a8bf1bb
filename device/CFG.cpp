/*
 * Defines the configuration globals declared in CFG.h and the function that restores them. The
 * integer globals and the text arrays are each named once in an X-macro list. One expansion of the
 * integer list defines the integers with their defaults, and another, in resetToDefaults, assigns
 * the same defaults again, so a default changed in the list changes both. The Bluetooth time-outs
 * are constants computed from this file's serial constants, not from the settable serial globals.
 */
#include "device/CFG.h"

#include <algorithm>
#include <iterator>

namespace CFG {

namespace {
// Shared by the integer list and by the Bluetooth products below, so both start from the same
// numbers.
constexpr int kSerialReadTimeoutPing = 500;
constexpr int kSerialReadTimeoutDefault = 500;
constexpr int kSerialReadTimeoutAckPlus = 500;
constexpr int kSerialReadTimeoutBinary = 5000;
constexpr int kSerialWriteTimeoutDefault = 500;
constexpr int kBluetoothFactor = 4;
}  // namespace

// Every integer global with its default, in one list that serves both the
// definitions (constant-initialised, so valid before any other code runs) and
// the reset.
#define KASTRA_CFG_INTS(X)                                      \
    X(CONNECTION_TYPE, 0)                                       \
    X(OPER_NUM, 1)                                              \
    X(SERIAL_PORT_SPEED, 115200)                                \
    X(IS_SIMULATION, 0)                                         \
    X(VERSION_ID, 30)                                           \
    X(SERIAL_READ_TIMEOUT_PING, kSerialReadTimeoutPing)         \
    X(SERIAL_READ_TIMEOUT_DEFAULT, kSerialReadTimeoutDefault)   \
    X(SERIAL_READ_TIMEOUT_ACKPLUS, kSerialReadTimeoutAckPlus)   \
    X(SERIAL_READ_TIMEOUT_BINARY, kSerialReadTimeoutBinary)     \
    X(SERIAL_WRITE_TIMEOUT_DEFAULT, kSerialWriteTimeoutDefault) \
    X(BLUETOOTH_CONNECT_TIMEOUT, 20000)                         \
    X(PING_INTERVAL, 10)                                        \
    X(PING_MAX_RETRY, 1000)                                     \
    X(PING_MAX_RETRY_NO_ANSWER_SERIAL, 20)                      \
    X(PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE, 12)            \
    X(PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE, 5)           \
    X(NR_ZECIMALE, 2)                                           \
    X(MULTIPLICATOR, 100)                                       \
    X(NR_ZECIMALE_CANTITATE, 3)                                 \
    X(CANTITATE_MULTIPLICATOR, 1000)                            \
    X(CATEGORY_PRECISION, 2)                                    \
    X(CATEGORY_MULT, 100)                                       \
    X(PRAG_DIFERENTE, 99)                                       \
    X(DISCOUNT_PROCENT_MIN, 0)                                  \
    X(DISCOUNT_PROCENT_MAX, 9999)                               \
    X(DISCOUNT_VALOARE_MIN, 0)                                  \
    X(DISCOUNT_VALOARE_MAX, 999999)                             \
    X(ADAOS_PROCENT_MIN, 0)                                     \
    X(ADAOS_PROCENT_MAX, 9999)                                  \
    X(ADAOS_VALOARE_MIN, 0)                                     \
    X(ADAOS_VALOARE_MAX, 9999999)                               \
    X(CANTITATE_MIN, 0)                                         \
    X(CANTITATE_MAX, 99999999)                                  \
    X(PRET_MIN, 0)                                              \
    X(PRET_MAX, 99999999)                                       \
    X(PRET_STORNO_MIN, 0)                                       \
    X(PRET_STORNO_MAX, 99999999)                                \
    X(VALOARE_PLATA_MIN, 0)                                     \
    X(VALOARE_PLATA_MAX, 99999999)                              \
    X(SCOATERE_NUMERAR_MIN, 0)                                  \
    X(SCOATERE_NUMERAR_MAX, 99999999)

// Every text array the reset must zero; an array defined below but not listed here keeps its value
// across resetToDefaults.
#define KASTRA_CFG_TEXTS(X) \
    X(OPER_PASS)            \
    X(BT_DEVICE_NAME)       \
    X(SERIAL_PORT)          \
    X(DIRECTOR_SURSA)       \
    X(DIRECTOR_RASPUNS)     \
    X(DIRECTOR_TEST)

// Expands each list entry to a definition such as int SERIAL_PORT_SPEED = 115200;, and the macro
// is removed again right after use.
#define KASTRA_DEFINE_INT(name, value) int name = value;
KASTRA_CFG_INTS(KASTRA_DEFINE_INT)
#undef KASTRA_DEFINE_INT

wchar_t OPER_PASS[5] = {};
wchar_t BT_DEVICE_NAME[248] = {};
char SERIAL_PORT[128] = {};
wchar_t DIRECTOR_SURSA[260] = {};
wchar_t DIRECTOR_RASPUNS[260] = {};
wchar_t DIRECTOR_TEST[260] = {};

// Computed from the namespace constants, so setting SERIAL_READ_TIMEOUT_PING at run time leaves
// BLUETOOTH_READ_TIMEOUT_PING at 4 × 500 = 2000 ms; the binary one is 4 × 5000 = 20000 ms.
// resetToDefaults does not touch these.
const int BLUETOOTH_READ_TIMEOUT_PING = kBluetoothFactor * kSerialReadTimeoutPing;
const int BLUETOOTH_READ_TIMEOUT_DEFAULT = kBluetoothFactor * kSerialReadTimeoutDefault;
const int BLUETOOTH_READ_TIMEOUT_ACKPLUS = kBluetoothFactor * kSerialReadTimeoutAckPlus;
const int BLUETOOTH_READ_TIMEOUT_BINARY = kBluetoothFactor * kSerialReadTimeoutBinary;
const int BLUETOOTH_WRITE_TIMEOUT_DEFAULT = kBluetoothFactor * kSerialWriteTimeoutDefault;

// Assigns every listed integer its default again and zero-fills each text array element by
// element, so a text that filled its whole array is cleared in full, not only at its first
// character.
void resetToDefaults() {
#define KASTRA_RESET_INT(name, value) name = value;
    KASTRA_CFG_INTS(KASTRA_RESET_INT)
#undef KASTRA_RESET_INT
#define KASTRA_RESET_TEXT(name) std::fill(std::begin(name), std::end(name), 0);
    KASTRA_CFG_TEXTS(KASTRA_RESET_TEXT)
#undef KASTRA_RESET_TEXT
}

}  // namespace CFG
