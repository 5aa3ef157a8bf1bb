#pragma once

#include <string>

#include "commands/CommandBuilder.h"

class FiscalDevice;

// Pieces shared by the receipt commands: how each command starts, the
// operator fields of the opening and cash commands, and the number the
// subtotal and discount commands read back.
namespace receipt_fields {

// One printer command: its byte, how it is answered, its readable name.
struct CommandId {
    unsigned char byte;
    OptionMessageType type;
    const wchar_t* name;
};

inline CommandBuilder start(const CommandId& id) {
    return CommandBuilder(id.byte, id.type, id.name);
}

// "[option;]": an option of 0 is not given and leaves its separator out too.
void optionalOption(CommandBuilder& command, unsigned long long option);

// "+" and the category zero-filled to 7 characters with the category
// decimals; nothing when the category is not given.
void SetOptionalCategory(CommandBuilder& command, const double* category);

// "operator;" and, when given, the password padded to 4 and ';'. The printer
// knows operators 1 to 99 only; any other number, or one with a fraction,
// would be read as another operator or not at all, so it is refused.
void operatorAndPassword(CommandBuilder& command, double operatorNumber, const wchar_t* password);

// Reads the first answer field of the last command into `value`. A missing
// field or one that holds no number becomes the printer object's error text.
bool readFirstNumber(FiscalDevice& device, double& value);

}  // namespace receipt_fields
