#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "api/ConfigExportTable.h"
#include "api/ExportMacros.h"
#include "device/CFG.h"

namespace {

// Copies at most size - 1 characters and always terminates; the rest of the
// array is zeroed.
template <typename Char, std::size_t N>
int copyText(Char (&target)[N], const Char* value) {
    if (value == nullptr) {
        return 0;
    }
    std::size_t i = 0;
    for (; i + 1 < N && value[i] != Char(); ++i) {
        target[i] = value[i];
    }
    std::fill(std::begin(target) + static_cast<std::ptrdiff_t>(i), std::end(target), Char());
    return 1;
}

// A port name is a device path: a cut one could open another device, so a
// name that does not fit is refused and the old one kept.
template <std::size_t N>
int copyPortName(char (&target)[N], const char* value) {
    if (value == nullptr || std::strlen(value) >= N) {
        return 0;
    }
    return copyText(target, value);
}

}  // namespace

#define KASTRA_INT_GETTER(getter, global) \
    KASTRA_API int getter() {             \
        return CFG::global;               \
    }                                     \
    KASTRA_ALIAS(int, getter, ())
#define KASTRA_INT_SETTER(setter, global) \
    KASTRA_API void setter(int value) {   \
        CFG::global = value;              \
    }                                     \
    KASTRA_ALIAS(void, setter, (int value))
#define KASTRA_INT(getter, setter, global) \
    KASTRA_INT_GETTER(getter, global)      \
    KASTRA_INT_SETTER(setter, global)
#define KASTRA_WTEXT(getter, setter, global)      \
    KASTRA_API wchar_t* getter() {                \
        return CFG::global;                       \
    }                                             \
    KASTRA_ALIAS(wchar_t*, getter, ())            \
    KASTRA_API int setter(const wchar_t* value) { \
        return copyText(CFG::global, value);      \
    }                                             \
    KASTRA_ALIAS(int, setter, (const wchar_t* value))
#define KASTRA_PORT(getter, setter, global)      \
    KASTRA_API char* getter() {                  \
        return CFG::global;                      \
    }                                            \
    KASTRA_ALIAS(char*, getter, ())              \
    KASTRA_API int setter(const char* value) {   \
        return copyPortName(CFG::global, value); \
    }                                            \
    KASTRA_ALIAS(int, setter, (const char* value))
#define KASTRA_CONSTANT(getter, value) \
    KASTRA_API int getter() {          \
        return value;                  \
    }                                  \
    KASTRA_ALIAS(int, getter, ())

KASTRA_CONFIG_EXPORTS(KASTRA_INT, KASTRA_WTEXT, KASTRA_PORT, KASTRA_CONSTANT, KASTRA_INT_GETTER,
                      KASTRA_INT_SETTER)
