#pragma once

#include <QString>

#include <utility>
#include <vector>

// The application's settings: text values under case-insensitive keys, kept
// in memory and backed by "settings.ini" (section "General", UTF-8 with a
// byte-order mark) in the program folder. Every change is written to the
// file at once. Not locked: read and written on the main thread.
class Settings {
  public:
    static inline const QString kScanFolder = QStringLiteral("ScanFolder");
    static inline const QString kSerialComPort = QStringLiteral("SerialComPort");
    static inline const QString kSerialComSpeed = QStringLiteral("SerialComSpeed");
    static inline const QString kLastKnownZ = QStringLiteral("LastKnownZ");
    static inline const QString kOperatorPassword = QStringLiteral("OperatorPassword");
    static inline const QString kScanFileExtensions = QStringLiteral("ScanFileExtensions");
    static inline const QString kPreviousXMLExportPath = QStringLiteral("PreviousXMLExportPath");
    // Milliseconds a receipt file must stand still (size and modification
    // time) before the scan takes it, so that a file still being written is
    // not printed in part.
    static inline const QString kScanFileSettleMs = QStringLiteral("ScanFileSettleMs");
    static constexpr int kDefaultScanFileSettleMs = 1000;
    // The printer's default operator password.
    static inline const QString kDefaultOperatorPassword = QStringLiteral("1");

    // `programFolder` is where "settings.ini" lives and what the folder
    // defaults are made from; empty means the current directory at each use.
    explicit Settings(QString programFolder = {});

    // The process's settings (program folder: the current directory).
    static Settings& instance();

    // Loads `path` (default: program folder + "settings.ini"); a missing file
    // is created with every default. What an earlier load read is forgotten:
    // a key the file lacks has its default. Throws std::runtime_error when
    // the file cannot be read or created. Always returns true otherwise.
    bool LoadSettings(const QString& path = {});
    // The value of the trimmed key; empty when unknown.
    QString GetSettingValue(const QString& key) const;
    // Stores and writes the one key into the file at once (other keys of the
    // file keep their values on disk). Throws std::runtime_error on a file
    // error.
    void SetSettingValue(const QString& key, const QString& value);
    // Both the serial port and its speed are set.
    bool SettingsConfigured() const;

    QString settingsPath() const { return settingsPath_; }

  private:
    QString folder() const;
    void fillDefaults();

    struct Entry {
        QString key;
        QString value;
    };
    Entry* find(const QString& key);
    const Entry* find(const QString& key) const;
    void store(const QString& key, const QString& value);

    QString programFolder_;
    QString settingsPath_;
    // In the order first stored (defaults in table order).
    std::vector<Entry> values_;
};
