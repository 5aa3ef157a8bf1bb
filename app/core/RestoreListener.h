#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// The running instance's ear for "come back from the tray": a local socket
// that a second start of the program, or a clicked toast, connects to and
// writes one "restore" line into.
class RestoreListener : public QObject {
    Q_OBJECT
  public:
    static inline const QString kName =
        QStringLiteral("MyApp.TrayMsg.{D7B6B2F1-7B2C-4C5A-9B0E-0D7B3E7ED111}");
    static inline const QByteArray kRestoreMessage = QByteArrayLiteral("restore");

    // `serverName`: the socket's full path.
    explicit RestoreListener(QString serverName = defaultServerName(), QObject* parent = nullptr);
    ~RestoreListener() override;

    // Starts listening. Only the holder of the single-instance lock listens,
    // so a socket file left by a crashed instance is removed first.
    bool listen();
    void close();
    bool isListening() const;

    // Asks the instance listening at `serverName` to restore its window.
    // False when nobody listens there.
    static bool sendRestore(const QString& serverName = defaultServerName(), int timeoutMs = 1000);

    // In the same per-user folder as the single-instance lock.
    static QString defaultServerName();

  signals:
    void restoreRequested();

  private:
    void onNewConnection();

    QString serverName_;
    QLocalServer* server_ = nullptr;
};
