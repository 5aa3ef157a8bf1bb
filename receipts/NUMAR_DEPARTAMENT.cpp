/*
 * Parses the department field as an integer from 1 to 20; any refused text throws before value and
 * isSet change.
 */
#include "receipts/NUMAR_DEPARTAMENT.h"

#include "receipts/NumberReader.h"

void NUMAR_DEPARTAMENT::setValue(const std::string& field) {
    value =
        NumberReader::readFieldWithin(field, 1, 20, "Valoare nepermisa pentru NUMAR DEPARTAMENT",
                                      "Valoare invalida pentru NUMAR DEPARTAMENT");
    isSet = true;
}
