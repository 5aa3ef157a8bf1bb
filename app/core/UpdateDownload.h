#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

class THttpQueryThread;

// Fetches a new executable: first the digest the update server publishes
// next to it, then the executable itself into Orvel_Kastra.new, then the
// check and swap of TApplicationUpdate::InstallDownloaded. Deletes nothing
// of its own accord; one object serves one attempt.
class UpdateDownload : public QObject {
    Q_OBJECT
  public:
    UpdateDownload(QUrl server, QString folder, QString exeName, QObject* parent = nullptr);
    ~UpdateDownload() override;

    void start();

  signals:
    // The executable's download has begun: a progress bar may follow it.
    void downloadStarted(THttpQueryThread* download);
    // `error` holds the text for the operator when `ok` is false.
    void finished(bool ok, const QString& error);

  private:
    void digestFinished(THttpQueryThread* query);
    void executableFinished(THttpQueryThread* query);
    void fail(const QString& error);

    QUrl server_;
    QString folder_;
    QString exeName_;
    QString digest_;
};
