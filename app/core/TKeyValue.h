#pragma once

#include <QString>

// One form field or request header of an HTTP query.
struct TKeyValue {
    QString Key;
    QString Value;
};
