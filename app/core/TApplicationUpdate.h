#pragma once

#include <QString>
#include <QUrl>

#include "app/core/TSimpleOpResult.h"

class QObject;
class SingleInstance;
class THttpQueryThread;

// The self-update: asks the update server for the newest version, compares it
// with the running one, and swaps in a downloaded executable. The download is
// only installed when its SHA-256 matches the digest the server publishes
// next to it ("<executable path>.sha256"); without that digest there is no
// update.
class TApplicationUpdate {
  public:
    static inline const QString kVersionPath = QStringLiteral("/services/update/getversion.php");
    static inline const QString kVersionQuery = QStringLiteral("filename=Orvel_Kastra.exe");
    static inline const QString kExecutablePath =
        QStringLiteral("/services/update/Orvel_Kastra.exe");
    static inline const QString kDigestSuffix = QStringLiteral(".sha256");
    static inline const QString kNewFile = QStringLiteral("Orvel_Kastra.new");
    static inline const QString kOldFile = QStringLiteral("Orvel_Kastra.old");
    static inline const QString kRestartSwitch = QStringLiteral("AUTO_START_REZIDENT");
    // Settings key of the update server; the default applies when it is empty.
    static inline const QString kServerSetting = QStringLiteral("UpdateServer");
    static inline const QString kDefaultServer = QStringLiteral("https://update.orvel.ro");
    // What is accepted from the server: a version or digest text, and an
    // executable.
    static constexpr qint64 kMaxTextBytes = 4096;
    static constexpr qint64 kMaxExecutableBytes = 256LL * 1024 * 1024;
    // A silent server does not hold a request (or the program's exit) for ever.
    static constexpr int kReadTimeoutMs = 30000;

    // The running executable's short version (application version A.B.C.D
    // gives A.D); empty when it has none.
    static QString CurrentExeShortVersion();
    static QString ShortVersionOf(const QString& fileVersion);
    // A.B with A and B non-empty runs of decimal digits.
    static bool ParseShortVersion(const QString& text, quint64& major, quint64& minor);
    // True when `online` (trimmed) is a short version newer than `current`.
    static bool UpdateIsPossible(const QString& online);
    static bool UpdateIsPossible(const QString& current, const QString& online);

    // The update panel's text for a finished version check, or empty when
    // nothing is to be offered (failure, malformed answer, not newer).
    static QString OfferFromVersionCheck(const THttpQueryThread& check, const QString& current);

    // The server named by the setting's value, else the default.
    static QUrl ServerFromSetting(const QString& value);
    // https only; plain http is accepted for the loopback host alone.
    static bool IsAllowedServer(const QUrl& server);
    static QUrl VersionQueryUrl(const QUrl& server);
    static QUrl ExecutableUrl(const QUrl& server);
    static QUrl DigestUrl(const QUrl& server);

    // A configured, not yet started version check; null when the server is
    // not allowed. The caller's finished() handler reads it and then frees it
    // with deleteLater().
    static THttpQueryThread* NewVersionCheck(const QUrl& server);

    // The digest in a published digest text ("<64 hex digits>" optionally
    // followed by blanks and a file name); false when there is none.
    static bool ParseDigest(const QString& text, QString& digestHex);

    // After a download: checks `folder`/Orvel_Kastra.new against the
    // published digest, then Orvel_Kastra.old := the executable and the
    // executable := the new file. On any failure the executable stays as it
    // was.
    static TSimpleOpResult InstallDownloaded(const QString& folder, const QString& exeName,
                                             const QString& expectedDigestHex, bool downloadOk,
                                             const QString& downloadError);

    // Releases the single-instance lock and starts the (new) executable in
    // the tray; the caller has already asked its own event loop to end.
    static bool RestartInTray(SingleInstance& instance, const QString& exePath);
};
