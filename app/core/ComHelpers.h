#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A serial port as the connection page lists it: the name the library opens
// and the text the list shows.
struct ComPortEntry {
    QString port;
    QString label;
    bool operator==(const ComPortEntry&) const = default;
};

// The serial ports and speeds offered for the printer's connection.
class ComHelpers {
  public:
    // Where udev keeps a name for each serial adapter made from its maker,
    // model and serial number: it stays the same whichever ttyUSB number the
    // adapter gets at the next plug-in.
    static inline const QString kSerialByIdFolder = QStringLiteral("/dev/serial/by-id");

    // "4800" … "115200", slowest first.
    static QStringList ListBaudRates();
    // The ports auto-detection tries: DetectionPorts of ListComPortEntries.
    static QStringList ListComPorts();
    // The system's serial ports as device paths ("/dev/ttyUSB0"), in
    // SortPortNames order, each shown as it stands; then the stable names
    // in byIdFolder in name order, each shown with the device it points to
    // ("/dev/serial/by-id/usb-…-port0 → /dev/ttyUSB0"). A name whose device
    // is gone is left out.
    static QList<ComPortEntry> ListComPortEntries(const QString& byIdFolder = kSerialByIdFolder);
    // The ports to try, each device once: a typed port that is not listed
    // first (a pseudo-terminal, a device the system does not enumerate), then
    // the listed ones in list order; a device that also has a stable name is
    // tried under that name only, so that the name found is the one that
    // survives a new plug-in.
    static QStringList DetectionPorts(const QList<ComPortEntry>& listed, const QString& typed);
    // The port that a text of the editable port list stands for: the port of
    // the entry shown with that text, else the text itself, trimmed.
    static QString PortForText(const QList<ComPortEntry>& listed, const QString& text);
    // Ports of one kind together, each kind in ascending number of its
    // trailing digits ("/dev/ttyS2" before "/dev/ttyS10"); duplicates dropped.
    static QStringList SortPortNames(QStringList ports);
};
