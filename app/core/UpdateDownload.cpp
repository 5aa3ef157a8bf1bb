/*
 * Runs the update as a chain of two background THttpQueryThread queries. start refuses a server
 * TApplicationUpdate does not allow and otherwise reads the digest. digestFinished parses the
 * digest into digest_ and begins the executable download, and executableFinished hands the outcome
 * to InstallDownloaded. Every path ends in one finished signal, which carries the error text on
 * failure.
 */
#include "app/core/UpdateDownload.h"

#include <QDir>

#include "app/core/TApplicationUpdate.h"
#include "app/core/THttpQueryThread.h"

UpdateDownload::UpdateDownload(QUrl server, QString folder, QString exeName, QObject* parent)
    : QObject(parent),
      server_(std::move(server)),
      folder_(std::move(folder)),
      exeName_(std::move(exeName)) {}

UpdateDownload::~UpdateDownload() = default;

void UpdateDownload::start() {
    if (!TApplicationUpdate::IsAllowedServer(server_)) {
        fail("Update refused: the update server must be reached over HTTPS: " + server_.toString());
        return;
    }
    // The query is a child of this object, and its finished signal is handled in this object's
    // thread after the worker's run has returned.
    auto* query = new THttpQueryThread(TApplicationUpdate::DigestUrl(server_).toString(), 0, false,
                                       nullptr, this);
    query->SetMaxBodyBytes(TApplicationUpdate::kMaxTextBytes);
    query->SetReadTimeout(TApplicationUpdate::kReadTimeoutMs);
    connect(query, &QThread::finished, this, [this, query] { digestFinished(query); });
    query->start();
}

void UpdateDownload::digestFinished(THttpQueryThread* query) {
    // deleteLater defers deletion to the event loop, so Ok, ErrorMessage and the response can
    // still be read below.
    query->deleteLater();
    if (!query->Ok()) {
        fail("Update refused: the digest of the new version could not be read\r\n" +
             query->ErrorMessage());
        return;
    }
    if (!TApplicationUpdate::ParseDigest(query->RawTextResponse(), digest_)) {
        fail(QStringLiteral("Update refused: the update server published no valid digest"));
        return;
    }
    auto* download = new THttpQueryThread(TApplicationUpdate::ExecutableUrl(server_).toString(), 0,
                                          false, nullptr, this);
    download->SetIsFileDownload(true);
    download->SetDestinationFile(QDir(folder_).filePath(TApplicationUpdate::kNewFile));
    download->SetMaxBodyBytes(TApplicationUpdate::kMaxExecutableBytes);
    download->SetReadTimeout(TApplicationUpdate::kReadTimeoutMs);
    connect(download, &QThread::finished, this, [this, download] { executableFinished(download); });
    // Emitted before start, so a receiver can connect to the download's progress before any data
    // arrives.
    emit downloadStarted(download);
    download->start();
}

void UpdateDownload::executableFinished(THttpQueryThread* query) {
    query->deleteLater();
    const TSimpleOpResult result = TApplicationUpdate::InstallDownloaded(
        folder_, exeName_, digest_, query->Ok(), query->ErrorMessage());
    emit finished(result.Success, result.ErrorMessage);
}

void UpdateDownload::fail(const QString& error) {
    emit finished(false, error);
}
