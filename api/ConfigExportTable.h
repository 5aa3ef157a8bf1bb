#pragma once

// The configuration exports, a row each:
//   INT(getter, setter, global)     an integer global
//   WTEXT(getter, setter, global)   a wide text array
//   FOLDER(getter, setter, global)  a wide text array naming a folder, kept
//                                   absolute (see the setter)
//   PORT(getter, setter, global)    the serial port name (narrow)
//   CONSTANT(getter, value)         a getter of a fixed number
//   GETTER(getter, global)          an integer global that hosts only read
//   SETTER(setter, global)          an integer global that hosts only write
#define KASTRA_CONFIG_EXPORTS(INT, WTEXT, FOLDER, PORT, CONSTANT, GETTER, SETTER) \
    INT(IRC1, IRC48, CONNECTION_TYPE)                                             \
    INT(IRC2, IRC50, OPER_NUM)                                                    \
    WTEXT(IRC3, IRC51, OPER_PASS)                                                 \
    WTEXT(IRC4, IRC52, BT_DEVICE_NAME)                                            \
    PORT(IRC5, IRC53, SERIAL_PORT)                                                \
    INT(IRC6, IRC54, SERIAL_PORT_SPEED)                                           \
    INT(IRC7, IRC55, SERIAL_READ_TIMEOUT_PING)                                    \
    INT(IRC8, IRC56, SERIAL_READ_TIMEOUT_BINARY)                                  \
    INT(IRC9, IRC57, SERIAL_READ_TIMEOUT_DEFAULT)                                 \
    INT(IRC10, IRC58, SERIAL_READ_TIMEOUT_ACKPLUS)                                \
    INT(IRC11, IRC59, SERIAL_WRITE_TIMEOUT_DEFAULT)                               \
    INT(IRC12, IRC60, PING_INTERVAL)                                              \
    INT(IRC13, IRC61, PING_MAX_RETRY)                                             \
    INT(IRC14, IRC62, PING_MAX_RETRY_NO_ANSWER_SERIAL)                            \
    INT(IRC15, IRC63, PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_ACTIVE)                  \
    INT(IRC16, IRC64, PING_MAX_RETRY_NO_ANSWER_BLUETOOTH_INACTIVE)                \
    FOLDER(IRC17, IRC65, DIRECTOR_SURSA)                                          \
    FOLDER(IRC18, IRC66, DIRECTOR_RASPUNS)                                        \
    FOLDER(IRC19, IRC67, DIRECTOR_TEST)                                           \
    CONSTANT(IRC20, 1)                                                            \
    CONSTANT(IRC21, 20)                                                           \
    GETTER(IRC22, VERSION_ID)                                                     \
    SETTER(IRC49, IS_SIMULATION)                                                  \
    INT(IRC23, IRC68, PRAG_DIFERENTE)                                             \
    INT(IRC24, IRC69, NR_ZECIMALE)                                                \
    INT(IRC25, IRC70, MULTIPLICATOR)                                              \
    INT(IRC26, IRC71, NR_ZECIMALE_CANTITATE)                                      \
    INT(IRC27, IRC72, CANTITATE_MULTIPLICATOR)                                    \
    INT(IRC28, IRC73, CATEGORY_PRECISION)                                         \
    INT(IRC29, IRC74, CATEGORY_MULT)                                              \
    INT(IRC30, IRC75, DISCOUNT_PROCENT_MIN)                                       \
    INT(IRC31, IRC76, DISCOUNT_PROCENT_MAX)                                       \
    INT(IRC32, IRC77, DISCOUNT_VALOARE_MIN)                                       \
    INT(IRC33, IRC78, DISCOUNT_VALOARE_MAX)                                       \
    INT(IRC34, IRC79, ADAOS_PROCENT_MIN)                                          \
    INT(IRC35, IRC80, ADAOS_PROCENT_MAX)                                          \
    INT(IRC36, IRC81, ADAOS_VALOARE_MIN)                                          \
    INT(IRC37, IRC82, ADAOS_VALOARE_MAX)                                          \
    INT(IRC38, IRC83, CANTITATE_MIN)                                              \
    INT(IRC39, IRC84, CANTITATE_MAX)                                              \
    INT(IRC40, IRC85, PRET_MIN)                                                   \
    INT(IRC41, IRC86, PRET_MAX)                                                   \
    INT(IRC42, IRC87, PRET_STORNO_MIN)                                            \
    INT(IRC43, IRC88, PRET_STORNO_MAX)                                            \
    INT(IRC44, IRC89, VALOARE_PLATA_MIN)                                          \
    INT(IRC45, IRC90, VALOARE_PLATA_MAX)                                          \
    INT(IRC46, IRC91, SCOATERE_NUMERAR_MIN)                                       \
    INT(IRC47, IRC92, SCOATERE_NUMERAR_MAX)
