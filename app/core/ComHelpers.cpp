#include "app/core/ComHelpers.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <utility>

namespace {

// A device name as (name without its trailing digits, the number they make).
std::pair<QString, qulonglong> splitNumber(const QString& name) {
    qsizetype start = name.size();
    while (start > 0 && name[start - 1].isDigit()) {
        --start;
    }
    bool ok = false;
    const qulonglong number = name.mid(start).toULongLong(&ok);
    return {name.left(start), ok ? number : 0};
}

}  // namespace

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
    return SortPortNames(std::move(ports));
}

QStringList ComHelpers::SortPortNames(QStringList ports) {
    ports.removeDuplicates();
    // Detection tries the ports in this order: by number, as the system
    // numbers them, not by the text of the number.
    std::sort(ports.begin(), ports.end(), [](const QString& a, const QString& b) {
        const auto ka = splitNumber(a);
        const auto kb = splitNumber(b);
        if (ka.first != kb.first) {
            return ka.first < kb.first;
        }
        if (ka.second != kb.second) {
            return ka.second < kb.second;
        }
        return a < b;
    });
    return ports;
}
