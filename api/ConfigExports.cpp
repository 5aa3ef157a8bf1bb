#include <algorithm>
#include <cstddef>
#include <cwchar>
#include <iterator>
#include <optional>
#include <string>

#include "api/ConfigExportTable.h"
#include "api/ExportMacros.h"
#include "device/CFG.h"
#include "receipts/WidePath.h"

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

// A name kept whole or not at all: a cut port name could open another device,
// and a cut folder name names another folder, whose files the watch would
// print and remove. A name that does not fit (with its terminator) is refused
// and the old one kept.
template <typename Char, std::size_t N>
int copyWhole(Char (&target)[N], const Char* value) {
    if (value == nullptr || std::char_traits<Char>::length(value) >= N) {
        return 0;
    }
    return copyText(target, value);
}

// A folder is kept absolute, taken from the working directory of the moment it
// is set: the record of printed files is shared by hosts in other working
// directories, and a relative name would mean another folder to each of them.
// A name that can be no absolute folder (no Unicode, the working directory
// unreadable) is refused and the old one kept, and so is one whose absolute
// form does not fit, counted in the array's wide characters (code points, a
// host's surrogate pair being one); an empty one clears the folder.
template <std::size_t N>
int copyFolder(wchar_t (&target)[N], const wchar_t* value) {
    if (value == nullptr) {
        return 0;
    }
    const std::optional<std::wstring> absolute = absoluteWide(value);
    if (!absolute) {
        return 0;
    }
    return copyWhole(target, absolute->c_str());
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
// A text array: its getter hands out the array itself, its setter keeps what
// copy lets through.
#define KASTRA_TEXT(Char, getter, setter, global, copy) \
    KASTRA_API Char* getter() {                         \
        return CFG::global;                             \
    }                                                   \
    KASTRA_ALIAS(Char*, getter, ())                     \
    KASTRA_API int setter(const Char* value) {          \
        return copy(CFG::global, value);                \
    }                                                   \
    KASTRA_ALIAS(int, setter, (const Char* value))
#define KASTRA_WTEXT(getter, setter, global) KASTRA_TEXT(wchar_t, getter, setter, global, copyText)
#define KASTRA_FOLDER(getter, setter, global) \
    KASTRA_TEXT(wchar_t, getter, setter, global, copyFolder)
#define KASTRA_PORT(getter, setter, global) KASTRA_TEXT(char, getter, setter, global, copyWhole)
#define KASTRA_CONSTANT(getter, value) \
    KASTRA_API int getter() {          \
        return value;                  \
    }                                  \
    KASTRA_ALIAS(int, getter, ())

KASTRA_CONFIG_EXPORTS(KASTRA_INT, KASTRA_WTEXT, KASTRA_FOLDER, KASTRA_PORT, KASTRA_CONSTANT,
                      KASTRA_INT_GETTER, KASTRA_INT_SETTER)
