/*
 * Parses the article group field as an integer from 1 to 6; any refused text throws before value
 * and isSet change.
 */
#include "receipts/GRUPA_ARTICOLE.h"

#include "receipts/NumberReader.h"

void GRUPA_ARTICOLE::setValue(const std::string& field) {
    value = NumberReader::readFieldWithin(field, 1, 6, "Received an empty value for GRUPA_ARTICOLE",
                                          "Received an unsupported value for GRUPA_ARTICOLE");
    isSet = true;
}
