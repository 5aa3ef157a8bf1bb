#include "device/SystemErrorText.h"

#include <cstring>

std::string systemErrorText(int errorNumber) {
    if (errorNumber == 0) {
        return "No error";
    }
    // strerrordesc_np gives the C locale's English text whatever the host set.
    const char* description = strerrordesc_np(errorNumber);
    std::string text = "Cod eroare: " + std::to_string(errorNumber) + ": ";
    text += description ? description : "Unknown error";
    text += "\r\n";
    return text;
}
