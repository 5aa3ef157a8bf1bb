/*
 * Serves canned HTTP answers on the loopback address for download tests. Each connection's bytes
 * are gathered until the blank line that ends the headers, and the request target is looked up in
 * routes. One response with Content-Length and Connection: close is written, then the socket is
 * closed. requested records every target in arrival order.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

// A minimal HTTP/1.1 server on the loopback address for download tests:
// answers each request target ("/path?query") from a table, 404 otherwise.
class LocalHttpServer : public QTcpServer {
  public:
    struct Answer {
        int status = 200;
        QByteArray body;
    };

    LocalHttpServer() {
        // No port is given, so the system picks a free one, which base() reads back.
        listen(QHostAddress::LocalHost);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    pending_[socket] += socket->readAll();
                    if (pending_[socket].contains("\r\n\r\n")) {
                        answer(socket, pending_.take(socket));
                    }
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(serverPort())); }

    QMap<QByteArray, Answer> routes;
    QStringList requested;

  private:
    void answer(QTcpSocket* socket, const QByteArray& request) {
        // The second space-separated token of the request line, e.g. /a?b from GET /a?b HTTP/1.1;
        // any request body is ignored.
        const QByteArray target = request.split(' ').value(1);
        requested << QString::fromLatin1(target);
        const Answer a = routes.value(target, Answer{404, "no such file"});
        socket->write("HTTP/1.1 " + QByteArray::number(a.status) +
                      (a.status == 200 ? " OK" : " Error") + "\r\nContent-Length: " +
                      QByteArray::number(a.body.size()) + "\r\nConnection: close\r\n\r\n" + a.body);
        socket->disconnectFromHost();
    }

    QMap<QTcpSocket*, QByteArray> pending_;
};
