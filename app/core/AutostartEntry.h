#pragma once

#include <QString>

// Start with the desktop session: an XDG autostart entry
// "Orvel_Kastra.desktop" that runs the executable with AUTO_START_REZIDENT.
class AutostartEntry {
  public:
    static inline const QString kFileName = QStringLiteral("Orvel_Kastra.desktop");
    static inline const QString kSwitch = QStringLiteral("AUTO_START_REZIDENT");

    // `autostartFolder`: empty means $XDG_CONFIG_HOME/autostart (or
    // ~/.config/autostart).
    explicit AutostartEntry(QString autostartFolder = {});

    QString folder() const { return folder_; }
    QString filePath() const;

    bool IsAutostartRegistered() const;
    // Writes the entry for `executable`, or removes it. Throws
    // std::runtime_error("Cannot open " + folder) when the folder cannot be
    // created, or the entry cannot be written or removed.
    void SetRegistered(bool registered, const QString& executable) const;

    // The Exec line's command: the executable quoted by the desktop-entry
    // rules, a blank and the switch.
    static QString ExecCommand(const QString& executable);

  private:
    QString folder_;
};
