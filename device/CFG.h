#pragma once

#include <cstddef>

// The library's configuration: process-wide values that start from their
// defaults each time the library is loaded and change only through the
// configuration exports. Texts are fixed arrays holding a zero-terminated
// string; the array size bounds what a setter keeps.
namespace CFG {

// Connection and operator.
extern int CONNECTION_TYPE;
extern int OPER_NUM;
extern wchar_t OPER_PASS[5];
extern wchar_t BT_DEVICE_NAME[248];
// Larger than a Windows COM name so that a Linux device path fits
// (e.g. "serial/by-id/usb-..."). A name that does not fit is refused, never cut.
extern char SERIAL_PORT[128];
extern int SERIAL_PORT_SPEED;
extern int IS_SIMULATION;
extern int VERSION_ID;

// Serial time-outs in milliseconds, copied into the serial channel when it is created.
extern int SERIAL_READ_TIMEOUT_PING;
extern int SERIAL_READ_TIMEOUT_DEFAULT;
extern int SERIAL_READ_TIMEOUT_ACKPLUS;
extern int SERIAL_READ_TIMEOUT_BINARY;
extern int SERIAL_WRITE_TIMEOUT_DEFAULT;

// Bluetooth time-outs: four times the serial defaults, fixed when the library loads.
extern const int BLUETOOTH_READ_TIMEOUT_PING;
extern const int BLUETOOTH_READ_TIMEOUT_DEFAULT;
extern const int BLUETOOTH_READ_TIMEOUT_ACKPLUS;
extern const int BLUETOOTH_READ_TIMEOUT_BINARY;
extern const int BLUETOOTH_WRITE_TIMEOUT_DEFAULT;
// How long connecting to the printer's RFCOMM channel may take: paging the
// printer, and pairing when the system asks for it, take longer than one send.
extern int BLUETOOTH_CONNECT_TIMEOUT;

// Ready-wait limits.
extern int PING_INTERVAL;
extern int PING_MAX_RETRY;
extern int PING_MAX_RETRY_NO_ANSWER_SERIAL;
extern int PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE;
extern int PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE;

// Receipt processor folders, absolute: their setters take a relative name from
// the working directory of the moment it is set. An absolute form longer than
// 259 wide characters is refused, never cut: a cut one names another folder.
extern wchar_t DIRECTOR_SURSA[260];
extern wchar_t DIRECTOR_RASPUNS[260];
extern wchar_t DIRECTOR_TEST[260];

// Number formats of the command strings and of the receipt decoders.
extern int NR_ZECIMALE;
extern int MULTIPLICATOR;
extern int NR_ZECIMALE_CANTITATE;
extern int CANTITATE_MULTIPLICATOR;
extern int CATEGORY_PRECISION;
extern int CATEGORY_MULT;
extern int PRAG_DIFERENTE;

// Limits checked by the receipt side.
extern int DISCOUNT_PROCENT_MIN;
extern int DISCOUNT_PROCENT_MAX;
extern int DISCOUNT_VALOARE_MIN;
extern int DISCOUNT_VALOARE_MAX;
extern int ADAOS_PROCENT_MIN;
extern int ADAOS_PROCENT_MAX;
extern int ADAOS_VALOARE_MIN;
extern int ADAOS_VALOARE_MAX;
extern int CANTITATE_MIN;
extern int CANTITATE_MAX;
extern int PRET_MIN;
extern int PRET_MAX;
extern int PRET_STORNO_MIN;
extern int PRET_STORNO_MAX;
extern int VALOARE_PLATA_MIN;
extern int VALOARE_PLATA_MAX;
extern int SCOATERE_NUMERAR_MIN;
extern int SCOATERE_NUMERAR_MAX;

// Puts every global back to its load-time default (tests only need this; the
// library itself never resets its configuration).
void resetToDefaults();

}  // namespace CFG
