/*
 * Keeps settings as key/value entries in memory, looked up without regard to case, and mirrors
 * them into the "General" section of an INI file. LoadSettings resets the entries to the defaults,
 * then takes the first value of each key in that section, and creates the file when it is missing.
 * SetSettingValue changes memory first, then rereads the file and rewrites or inserts only that
 * key's line, so other sections, comments and keys on disk stay as they are. Every file access
 * goes through readLines and writeLines, and any file error throws.
 */
#include "app/core/Settings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <stdexcept>

#include "app/core/TextTrim.h"

namespace {

const QString kSection = QStringLiteral("General");

// Never returns: the message joins the action, the path in native separators and the reason, and
// callers receive it as std::runtime_error.
[[noreturn]] void fileError(const QString& what, const QString& path, const QString& reason) {
    throw std::runtime_error(QStringLiteral("%1 \"%2\": %3")
                                 .arg(what, QDir::toNativeSeparators(path), reason)
                                 .toStdString());
}

// The file's lines, without the byte-order mark; empty when it does not exist.
QStringList readLines(const QString& path) {
    QFile file(path);
    if (!file.exists()) {
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        fileError(QStringLiteral("Cannot open file"), path, file.errorString());
    }
    QString text = QString::fromUtf8(file.readAll());
    // writeLines always puts a byte-order mark in front, so it is dropped here rather than read as
    // part of the first line.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QStringList lines = text.split(u'\n');
    // A final line break leaves one empty string after the split; dropping it keeps "a=1\n" as
    // ["a=1"], which writeLines writes back as "a=1\n" instead of adding a blank line on each
    // rewrite.
    if (!lines.isEmpty() && lines.last().isEmpty()) {
        lines.removeLast();
    }
    return lines;
}

void writeLines(const QString& path, const QStringList& lines) {
    // Written aside and renamed, so that a failed write never leaves half a
    // settings file behind.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        fileError(QStringLiteral("Cannot create file"), path, file.errorString());
    }
    QByteArray bytes("\xEF\xBB\xBF");
    for (const QString& line : lines) {
        bytes += line.toUtf8() + '\n';
    }
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        fileError(QStringLiteral("Cannot write file"), path, file.errorString());
    }
}

bool isSectionHeader(const QString& line, QString* name = nullptr) {
    const QString text = TextTrim::BlanksAndControls(line);
    // Trimmed first, so " [General] " counts as a header; "[]" passes with an empty name.
    if (text.size() < 2 || !text.startsWith(u'[') || !text.endsWith(u']')) {
        return false;
    }
    if (name) {
        *name = TextTrim::BlanksAndControls(text.mid(1, text.size() - 2));
    }
    return true;
}

// Calls `onKey(index, key, value)` for every key line of the section.
template <class F>
void forEachKey(const QStringList& lines, F onKey) {
    bool inSection = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString name;
        if (isSectionHeader(lines[i], &name)) {
            // A header of any other name ends the section; a second [General] further down reopens
            // it.
            inSection = name.compare(kSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        // Lines without '=' and keys starting with ';' are skipped; the value is everything after
        // the first '=', trimmed, so "Port = a=b" gives key "Port" and value "a=b".
        const qsizetype equals = lines[i].indexOf(u'=');
        const QString key =
            equals < 0 ? QString() : TextTrim::BlanksAndControls(lines[i].left(equals));
        if (inSection && !key.isEmpty() && !key.startsWith(u';')) {
            onKey(i, key, TextTrim::BlanksAndControls(lines[i].mid(equals + 1)));
        }
    }
}

}  // namespace

Settings::Settings(QString programFolder) : programFolder_(std::move(programFolder)) {
    settingsPath_ = QDir(folder()).filePath(QStringLiteral("settings.ini"));
    fillDefaults();
}

Settings& Settings::instance() {
    // Built on first call with an empty folder, so its paths follow the current directory at each
    // use.
    static Settings settings;
    return settings;
}

QString Settings::folder() const {
    return programFolder_.isEmpty() ? QDir::currentPath() : programFolder_;
}

void Settings::fillDefaults() {
    const QDir here(folder());
    const std::pair<QString, QString> defaults[] = {
        {kScanFolder, here.filePath(QStringLiteral("Bonuri"))},
        {kSerialComPort, QString()},
        {kSerialComSpeed, QString()},
        {kLastKnownZ, QStringLiteral("0")},
        {kOperatorPassword, kDefaultOperatorPassword},
        {kScanFileExtensions, QStringLiteral("*.bon;*.inp;*.txt")},
        {kPreviousXMLExportPath, here.filePath(QStringLiteral("ExporturiXML"))},
        {kScanFileSettleMs, QString::number(kDefaultScanFileSettleMs)},
    };
    for (const auto& [key, value] : defaults) {
        // Only missing keys are added, so a value already stored keeps precedence over its
        // default.
        if (!find(key)) {
            values_.push_back({key, value});
        }
    }
}

Settings::Entry* Settings::find(const QString& key) {
    for (Entry& entry : values_) {
        if (entry.key.compare(key, Qt::CaseInsensitive) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

const Settings::Entry* Settings::find(const QString& key) const {
    return const_cast<Settings*>(this)->find(key);
}

void Settings::store(const QString& key, const QString& value) {
    if (Entry* entry = find(key)) {
        entry->value = value;
    } else {
        values_.push_back({key, value});
    }
}

bool Settings::LoadSettings(const QString& path) {
    settingsPath_ = path.isEmpty() ? QDir(folder()).filePath(QStringLiteral("settings.ini")) : path;
    // A key the file lacks has its default, not what an earlier load read.
    values_.clear();
    fillDefaults();
    // Checked before reading, since readLines gives the same empty list for a missing file and an
    // empty one.
    const bool existed = QFile::exists(settingsPath_);
    // A key written twice counts once, with its first value: that is the line
    // SetSettingValue rewrites, so a stored change survives the next load.
    QStringList seen;
    forEachKey(readLines(settingsPath_),
               [this, &seen](qsizetype, const QString& key, const QString& value) {
                   if (!seen.contains(key, Qt::CaseInsensitive)) {
                       seen << key;
                       store(key, value);
                   }
               });
    if (!existed) {
        // The new file gets the header and every current entry, which here are the defaults alone.
        QStringList lines{QLatin1Char('[') + kSection + QLatin1Char(']')};
        for (const Entry& entry : values_) {
            lines << entry.key + u'=' + entry.value;
        }
        writeLines(settingsPath_, lines);
    }
    return true;
}

QString Settings::GetSettingValue(const QString& key) const {
    const Entry* entry = find(TextTrim::BlanksAndControls(key));
    return entry ? entry->value : QString();
}

void Settings::SetSettingValue(const QString& key, const QString& value) {
    const QString name = TextTrim::BlanksAndControls(key);
    fillDefaults();
    store(name, value);

    QStringList lines = readLines(settingsPath_);
    const QString line = name + u'=' + value;
    qsizetype found = -1;
    // The first matching line is the one rewritten, the same line LoadSettings takes its value
    // from.
    forEachKey(lines, [&](qsizetype index, const QString& fileKey, const QString&) {
        if (found < 0 && fileKey.compare(name, Qt::CaseInsensitive) == 0) {
            found = index;
        }
    });
    if (found >= 0) {
        lines[found] = line;
    } else {
        // Append at the end of the section, or add the section.
        qsizetype insertAt = -1;
        // Finds the line after the last non-blank line of the first General section: "[General]",
        // "a=1", "", "[X]" gives 2, so the key lands after "a=1" and before the blank line that
        // separates the sections.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QString section;
            if (isSectionHeader(lines[i], &section)) {
                if (insertAt >= 0) {
                    break;
                }
                if (section.compare(kSection, Qt::CaseInsensitive) == 0) {
                    insertAt = i + 1;
                }
            } else if (insertAt >= 0 && !TextTrim::BlanksAndControls(lines[i]).isEmpty()) {
                insertAt = i + 1;
            }
        }
        // Without a General section, one is appended and the key goes right after it.
        if (insertAt < 0) {
            lines << QLatin1Char('[') + kSection + QLatin1Char(']');
            insertAt = lines.size();
        }
        lines.insert(insertAt, line);
    }
    writeLines(settingsPath_, lines);
}

bool Settings::SettingsConfigured() const {
    return !GetSettingValue(kSerialComPort).isEmpty() &&
           !GetSettingValue(kSerialComSpeed).isEmpty();
}
