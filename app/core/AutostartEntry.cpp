/*
 * Keeps an XDG autostart entry in one folder: the constructor fixes the folder,
 * IsAutostartRegistered only checks that the entry file exists, and SetRegistered either deletes
 * the file or writes it whole with an Exec line built by ExecCommand. Every failure, whether
 * creating the folder, opening, committing or removing, ends in the same runtime_error naming the
 * folder rather than the file.
 */
#include "app/core/AutostartEntry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace {

// Shared by every failure path, so callers get one message whatever step failed; being
// [[noreturn]], it needs no return after its call.
[[noreturn]] void cannotOpen(const QString& folder) {
    throw std::runtime_error(QStringLiteral("Cannot open %1").arg(folder).toStdString());
}

}  // namespace

AutostartEntry::AutostartEntry(QString autostartFolder) : folder_(std::move(autostartFolder)) {
    if (folder_.isEmpty()) {
        folder_ = QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
                      .filePath(QStringLiteral("autostart"));
    }
}

QString AutostartEntry::filePath() const {
    return QDir(folder_).filePath(kFileName);
}

bool AutostartEntry::IsAutostartRegistered() const {
    return QFileInfo(filePath()).isFile();
}

QString AutostartEntry::ExecCommand(const QString& executable) {
    // Inside a quoted argument '"', '`', '$' and '\' take a backslash; the
    // value's own escaping then doubles every backslash, and '%' would start
    // a field code.
    QString quoted;
    for (const QChar c : executable) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') ||
            c == QLatin1Char('\\')) {
            quoted += QLatin1Char('\\');
        }
        quoted += c;
    }
    // This runs after the loop so that the backslashes the loop added are doubled too. For
    // example, `a"b` becomes `a\"b` in the loop, then `a\\"b`, and the result is `"a\\"b"
    // AUTO_START_REZIDENT`.
    quoted.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    quoted.replace(QLatin1Char('%'), QStringLiteral("%%"));
    quoted.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    quoted.replace(QLatin1Char('\r'), QStringLiteral("\\r"));
    return QLatin1Char('"') + quoted + QStringLiteral("\" ") + kSwitch;
}

void AutostartEntry::SetRegistered(bool registered, const QString& executable) const {
    if (!registered) {
        // An entry that is already absent is not an error; only a failed removal of an existing
        // file throws.
        if (QFileInfo::exists(filePath()) && !QFile::remove(filePath())) {
            cannotOpen(folder_);
        }
        return;
    }
    if (!QDir().mkpath(folder_)) {
        cannotOpen(folder_);
    }
    // QSaveFile writes to a temporary file and replaces the entry only on commit, so a failed
    // write leaves any earlier entry as it was.
    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        cannotOpen(folder_);
    }
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=Orvel Kastra\n"
                              "Exec=%1\n"
                              "X-GNOME-Autostart-enabled=true\n")
                              .arg(ExecCommand(executable));
    file.write(entry.toUtf8());
    if (!file.commit()) {
        cannotOpen(folder_);
    }
}
