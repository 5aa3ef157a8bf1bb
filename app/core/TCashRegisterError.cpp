/*
 * Reports whether any non-empty keyword occurs in the message, with both sides uppercased.
 */
#include "app/core/TCashRegisterError.h"

bool TCashRegisterError::Matches(const QString& Msg) const {
    const QString text = Msg.toUpper();
    for (const QString& keyword : Keywords) {
        if (!keyword.isEmpty() && text.contains(keyword.toUpper())) {
            return true;
        }
    }
    return false;
}
