#include "app/core/ComHelpers.h"

#include <QSerialPortInfo>

QStringList ComHelpers::ListBaudRates() {
    return {QStringLiteral("4800"),  QStringLiteral("9600"),  QStringLiteral("14400"),
            QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
            QStringLiteral("115200")};
}

QStringList ComHelpers::ListComPorts() {
    QStringList ports;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // The library opens a name beginning with "/" as it stands.
        ports << info.systemLocation();
    }
    ports.sort();
    ports.removeDuplicates();
    return ports;
}
