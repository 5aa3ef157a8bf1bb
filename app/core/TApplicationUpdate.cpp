/*
 * Decides whether the program may update itself, builds the update server's URLs, and installs a
 * downloaded executable. Versions are reduced to a "major.minor" pair and compared as numbers.
 * Only servers reached over https, or over http on loopback, are queried. The downloaded file is
 * installed only when its digest matches the one parsed from the server's digest text. The
 * executable is swapped by renames that keep the old one until the new one is in place.
 * RestartInTray then hands the single-instance lock to the started copy.
 */
#include "app/core/TApplicationUpdate.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>

#include "app/core/EmbeddedLibraryDeployer.h"
#include "app/core/SingleInstance.h"
#include "app/core/THttpQueryThread.h"

namespace {

bool allDigits(QStringView text) {
    // Empty text is not a number. Only ASCII 0-9 count, so other Unicode digits are rejected.
    if (text.isEmpty()) {
        return false;
    }
    for (QChar c : text) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

QUrl withPath(const QUrl& server, const QString& path) {
    QUrl url = server;
    QString base = url.path();
    // Trailing slashes of the server's own path are dropped, so a server path "/base/" joined with
    // "/services/..." gives "/base/services/..." and not a double slash.
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    url.setPath(base + path);
    return url;
}

}  // namespace

QString TApplicationUpdate::CurrentExeShortVersion() {
    return ShortVersionOf(QCoreApplication::applicationVersion());
}

QString TApplicationUpdate::ShortVersionOf(const QString& fileVersion) {
    const QStringList parts = fileVersion.trimmed().split(u'.');
    if (parts.size() != 4) {
        return {};
    }
    for (const QString& part : parts) {
        if (!allDigits(part)) {
            return {};
        }
    }
    return parts[0] + u'.' + parts[3];
}

bool TApplicationUpdate::ParseShortVersion(const QString& text, quint64& major, quint64& minor) {
    const qsizetype dot = text.indexOf(u'.');
    // A missing dot (-1), a leading dot, or a trailing dot is rejected. A second dot leaves a
    // non-digit in the minor part, so "1.2.3" fails too.
    if (dot <= 0 || dot == text.size() - 1) {
        return false;
    }
    const QStringView a = QStringView(text).left(dot);
    const QStringView b = QStringView(text).mid(dot + 1);
    if (!allDigits(a) || !allDigits(b)) {
        return false;
    }
    bool okA = false;
    bool okB = false;
    major = a.toULongLong(&okA);
    minor = b.toULongLong(&okB);
    // Digits that overflow 64 bits make toULongLong report failure, so the text is rejected.
    return okA && okB;
}

bool TApplicationUpdate::UpdateIsPossible(const QString& online) {
    return UpdateIsPossible(CurrentExeShortVersion(), online);
}

bool TApplicationUpdate::UpdateIsPossible(const QString& current, const QString& online) {
    quint64 onlineMajor = 0;
    quint64 onlineMinor = 0;
    quint64 currentMajor = 0;
    quint64 currentMinor = 0;
    // If either side cannot be parsed, no update is offered.
    if (!ParseShortVersion(online.trimmed(), onlineMajor, onlineMinor) ||
        !ParseShortVersion(current.trimmed(), currentMajor, currentMinor)) {
        return false;
    }
    // The comparison is numeric: current "1.9" against online "1.10" is an update, because 9 < 10.
    return currentMajor < onlineMajor ||
           (currentMajor == onlineMajor && currentMinor < onlineMinor);
}

QString TApplicationUpdate::OfferFromVersionCheck(const THttpQueryThread& check,
                                                  const QString& current) {
    const QString online = check.RawTextResponse().trimmed();
    if (!check.Ok() || !UpdateIsPossible(current, online)) {
        return {};
    }
    return QStringLiteral("Update disponibil %1 → %2").arg(current.trimmed(), online);
}

QUrl TApplicationUpdate::ServerFromSetting(const QString& value) {
    const QString text = value.trimmed();
    // StrictMode makes malformed text an invalid URL, which IsAllowedServer then rejects.
    return QUrl(text.isEmpty() ? kDefaultServer : text, QUrl::StrictMode);
}

bool TApplicationUpdate::IsAllowedServer(const QUrl& server) {
    if (!server.isValid() || server.host().isEmpty()) {
        return false;
    }
    const QString scheme = server.scheme().toLower();
    if (scheme == u"https") {
        return true;
    }
    return scheme == u"http" &&
           (server.host() == u"localhost" || QHostAddress(server.host()).isLoopback());
}

QUrl TApplicationUpdate::VersionQueryUrl(const QUrl& server) {
    QUrl url = withPath(server, kVersionPath);
    // Any query already on the server URL is replaced, not extended.
    url.setQuery(kVersionQuery);
    return url;
}

QUrl TApplicationUpdate::ExecutableUrl(const QUrl& server) {
    return withPath(server, kExecutablePath);
}

QUrl TApplicationUpdate::DigestUrl(const QUrl& server) {
    return withPath(server, kExecutablePath + kDigestSuffix);
}

THttpQueryThread* TApplicationUpdate::NewVersionCheck(const QUrl& server) {
    // A disallowed server is never contacted; the caller gets null and owns any non-null result.
    if (!IsAllowedServer(server)) {
        return nullptr;
    }
    auto* check = new THttpQueryThread(VersionQueryUrl(server).toString(), 0, false);
    check->SetMaxBodyBytes(kMaxTextBytes);
    check->SetReadTimeout(kReadTimeoutMs);
    return check;
}

bool TApplicationUpdate::ParseDigest(const QString& text, QString& digestHex) {
    // Only the first whitespace-separated token counts, so "<hex>  name" yields the hex part.
    const QString first = text.trimmed().section(QRegularExpression(QStringLiteral("\\s+")), 0, 0);
    if (first.size() != 64) {
        return false;
    }
    for (QChar c : first) {
        const char16_t u = c.unicode();
        const bool hex =
            (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
        if (!hex) {
            return false;
        }
    }
    // Lowercased so the stored digest has one form regardless of the server's case.
    digestHex = first.toLower();
    return true;
}

TSimpleOpResult TApplicationUpdate::InstallDownloaded(const QString& folder, const QString& exeName,
                                                      const QString& expectedDigestHex,
                                                      bool downloadOk,
                                                      const QString& downloadError) {
    if (!downloadOk) {
        return {false, downloadError};
    }
    const QDir dir(folder);
    const QString newPath = dir.absoluteFilePath(kNewFile);
    const QString oldPath = dir.absoluteFilePath(kOldFile);
    const QString exePath = dir.absoluteFilePath(exeName);
    if (!QFileInfo::exists(newPath)) {
        return {false, "File downloaded but " + newPath + " is missing"};
    }
    QString actual;
    try {
        // A digest that cannot be computed leaves `actual` empty, which fails the comparison
        // below.
        actual = EmbeddedLibraryDeployer::FileDigestHex(newPath);
    } catch (const std::exception&) {
    }
    // An empty expected digest refuses the install as well, and the unverified file is deleted in
    // both cases.
    if (expectedDigestHex.isEmpty() ||
        actual.compare(expectedDigestHex, Qt::CaseInsensitive) != 0) {
        QFile::remove(newPath);
        return {false, "Update refused: " + newPath +
                           " does not match the digest published by the update server"};
    }
    if (!QFile::setPermissions(newPath, EmbeddedLibraryDeployer::kProgramPermissions)) {
        return {false, "Cannot make " + newPath + " executable"};
    }
    // Any previous backup is discarded so the current executable can take its name.
    QFile::remove(oldPath);
    const bool hadExe = QFileInfo::exists(exePath);
    if (hadExe && !QFile::rename(exePath, oldPath)) {
        return {false, "Cannot rename " + exePath + " to " + oldPath};
    }
    if (!QFile::rename(newPath, exePath)) {
        // Never leave the folder without a program to start.
        if (hadExe) {
            QFile::rename(oldPath, exePath);
        }
        return {false, "Cannot rename " + newPath + " to " + exePath};
    }
    return {true, {}};
}

bool TApplicationUpdate::RestartInTray(SingleInstance& instance, const QString& exePath) {
    // The lock is released before the start, so the started process can acquire it.
    instance.release();
    return QProcess::startDetached(exePath, {kRestartSwitch}, QFileInfo(exePath).absolutePath());
}
