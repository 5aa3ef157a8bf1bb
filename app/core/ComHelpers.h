#pragma once

#include <QStringList>

// The serial ports and speeds offered for the printer's connection.
class ComHelpers {
  public:
    // "4800" … "115200", slowest first.
    static QStringList ListBaudRates();
    // The system's serial ports as device paths ("/dev/ttyUSB0"), sorted.
    static QStringList ListComPorts();
};
