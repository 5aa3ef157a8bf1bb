/*
 * Runs a per-user local socket server that turns each line reading "restore" into a
 * restoreRequested signal, and gives the client side that sends such a line; nothing arrives until
 * listen succeeds.
 */
#include "app/core/RestoreListener.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

#include "app/core/SingleInstance.h"

RestoreListener::RestoreListener(QString serverName, QObject* parent)
    : QObject(parent), serverName_(std::move(serverName)), server_(new QLocalServer(this)) {
    // UserAccessOption limits who may connect to the user running the server.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &RestoreListener::onNewConnection);
}

RestoreListener::~RestoreListener() = default;

bool RestoreListener::listen() {
    if (server_->isListening()) {
        return true;
    }
    // Reached only when not listening yet; a socket file left by an earlier process would
    // otherwise make listen fail.
    QLocalServer::removeServer(serverName_);
    return server_->listen(serverName_);
}

void RestoreListener::close() {
    server_->close();
}

bool RestoreListener::isListening() const {
    return server_->isListening();
}

void RestoreListener::onNewConnection() {
    // Drains every pending connection, so one newConnection signal may bring several; each socket
    // is freed on disconnect and judged line by line, so one connection may ask more than once.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                if (socket->readLine().trimmed() == kRestoreMessage) {
                    emit restoreRequested();
                }
            }
            // A sender that never ends its line gets nowhere; bound what it
            // can make us hold.
            if (socket->bytesAvailable() > 256) {
                socket->abort();
            }
        });
    }
}

bool RestoreListener::sendRestore(const QString& serverName, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(timeoutMs)) {
        return false;
    }
    socket.write(kRestoreMessage + '\n');
    socket.flush();
    // Succeeds when flush already sent everything, or when the rest goes out within the timeout.
    const bool written = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return written;
}

QString RestoreListener::defaultServerName() {
    return QDir(SingleInstance::defaultDirectory()).filePath(kName);
}
