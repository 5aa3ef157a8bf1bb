#pragma once

#include <QStringList>

// The serial ports and speeds offered for the printer's connection.
class ComHelpers {
  public:
    // "4800" … "115200", slowest first.
    static QStringList ListBaudRates();
    // The system's serial ports as device paths ("/dev/ttyUSB0"), in
    // SortPortNames order.
    static QStringList ListComPorts();
    // Ports of one kind together, each kind in ascending number of its
    // trailing digits ("/dev/ttyS2" before "/dev/ttyS10"); duplicates dropped.
    static QStringList SortPortNames(QStringList ports);
};
