/*
 * Builds the serial port lists of the connection page. ListComPortEntries gathers the system's
 * ports sorted by SortPortNames, then the by-id links resolved to their devices. DetectionPorts
 * reduces such a list to one name per device, preferring links, and PortForText maps a shown label
 * back to its port. Devices are compared by canonical path, so a link and the node it points to
 * count as the same device.
 */
#include "app/core/ComHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>
#include <QSet>

#include <algorithm>
#include <utility>

namespace {

// A device name as (name without its trailing digits, the number they make).
std::pair<QString, qulonglong> splitNumber(const QString& name) {
    // Example: "/dev/ttyUSB10" splits into "/dev/ttyUSB" and 10.
    qsizetype start = name.size();
    while (start > 0 && name[start - 1].isDigit()) {
        --start;
    }
    bool ok = false;
    // A name without trailing digits, or with more digits than 64 bits hold, fails the conversion
    // and gets number 0.
    const qulonglong number = name.mid(start).toULongLong(&ok);
    return {name.left(start), ok ? number : 0};
}

// The device a port name reaches, links followed; the name itself when it
// reaches nothing.
QString deviceOf(const QString& port) {
    // canonicalFilePath is empty when the path does not exist.
    const QString device = QFileInfo(port).canonicalFilePath();
    return device.isEmpty() ? port : device;
}

}  // namespace

QStringList ComHelpers::ListBaudRates() {
    return {QStringLiteral("4800"),  QStringLiteral("9600"),  QStringLiteral("14400"),
            QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
            QStringLiteral("115200")};
}

QStringList ComHelpers::ListComPorts() {
    return DetectionPorts(ListComPortEntries(), QString());
}

QList<ComPortEntry> ComHelpers::ListComPortEntries(const QString& byIdFolder) {
    QStringList system;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        // The library opens a name beginning with "/" as it stands.
        system << info.systemLocation();
    }
    QList<ComPortEntry> entries;
    for (const QString& port : SortPortNames(std::move(system))) {
        entries.append({port, port});
    }
    const QDir folder(byIdFolder);
    // QDir::System is included so that links to device nodes, which are not regular files, are
    // listed.
    for (const QString& name :
         folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString link = folder.filePath(name);
        const QString device = QFileInfo(link).canonicalFilePath();
        // A dangling link resolves to an empty path and is skipped.
        if (!device.isEmpty()) {
            entries.append({link, link + QStringLiteral(" → ") + device});
        }
    }
    return entries;
}

QStringList ComHelpers::DetectionPorts(const QList<ComPortEntry>& listed, const QString& typed) {
    QStringList ports;
    QSet<QString> tried;
    const QString typedPort = typed.trimmed();
    const bool typedIsListed = std::any_of(
        listed.begin(), listed.end(), [&](const ComPortEntry& e) { return e.port == typedPort; });
    // A typed port that is already in the list is tried at its list position instead.
    if (!typedPort.isEmpty() && !typedIsListed) {
        ports << typedPort;
        // Recording its device means that a listed name for the same device is not tried again.
        tried.insert(deviceOf(typedPort));
    }
    QSet<QString> withStableName;
    for (const ComPortEntry& entry : listed) {
        // Example: given "/dev/ttyUSB0" and a by-id link to it, the device "/dev/ttyUSB0" goes
        // into this set, so the plain node is skipped below and only the link is tried.
        if (QFileInfo(entry.port).isSymLink()) {
            withStableName.insert(deviceOf(entry.port));
        }
    }
    for (const ComPortEntry& entry : listed) {
        const QString device = deviceOf(entry.port);
        if (tried.contains(device) ||
            (!QFileInfo(entry.port).isSymLink() && withStableName.contains(device))) {
            continue;
        }
        tried.insert(device);
        ports << entry.port;
    }
    return ports;
}

QString ComHelpers::PortForText(const QList<ComPortEntry>& listed, const QString& text) {
    for (const ComPortEntry& entry : listed) {
        if (entry.label == text) {
            return entry.port;
        }
    }
    // A text that is no entry's label is taken as a typed port name.
    return text.trimmed();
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
        // Names with the same stem and number, such as "/dev/ttyS01" and "/dev/ttyS1", fall back
        // to text order, so every pair of distinct names is ordered.
        return a < b;
    });
    return ports;
}
