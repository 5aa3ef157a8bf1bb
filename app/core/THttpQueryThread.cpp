/*
 * Runs one HTTP request synchronously inside the worker thread's run(). It builds a
 * QNetworkRequest from the address, custom headers, basic-auth pair and timeout, then sends a GET
 * or one of three POST body forms. A local QEventLoop runs until the reply finishes, while
 * readyRead streams the bytes either into memory or into the destination file, under an optional
 * size cap and with progress signals for downloads. The outcome is left in member fields (ok_,
 * responseCode_, the response or error texts) for the owner to read after the thread ends.
 */
#include "app/core/THttpQueryThread.h"

#include <QEventLoop>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <memory>

THttpQueryThread::THttpQueryThread(QString address, int extraParam1, bool usePost,
                                   const QList<TKeyValue>* mainThreadParameterList, QObject* parent)
    : QThread(parent), address_(std::move(address)), extraParam1_(extraParam1), usePost_(usePost) {
    // A null list leaves the POST parameters empty; AddKey later appends after the copied entries,
    // and that order is kept in the body.
    if (mainThreadParameterList != nullptr) {
        postParams_ = *mainThreadParameterList;
    }
}

THttpQueryThread::~THttpQueryThread() {
    // An owner going away does not sit out a slow server's time-out.
    requestInterruption();
    // wait() returns at once if the thread never started or has already finished.
    wait();
}

void THttpQueryThread::AddKey(const QString& key, const QString& value) {
    // Parameters keep insertion order, and duplicate keys are not merged: each becomes its own
    // multipart part or URL-encoded pair.
    postParams_.append({key, value});
}

void THttpQueryThread::AddHeaderKey(const QString& key, const QString& value) {
    // run() applies these with setRawHeader in this order, so a key added twice ends up with the
    // later value.
    headerParams_.append({key, value});
}

// Only stored here; run() builds the Authorization header after the custom headers, so it replaces
// any Authorization given through AddHeaderKey.
void THttpQueryThread::SetBasicAuthOn(const QString& user, const QString& pass) {
    basicAuth_ = true;
    basicUser_ = user;
    basicPass_ = pass;
}

// Used only by POST_STRING_IN_BODY; the URL-encoded form sets its own content type.
void THttpQueryThread::SetContentType(const QString& contentType) {
    contentType_ = contentType;
}

void THttpQueryThread::run() {
    // The delay is slept in the worker thread before any result field is reset, so the caller's
    // thread is not held up by it.
    if (delayBeforeStartMs_ > 0) {
        msleep(static_cast<unsigned long>(delayBeforeStartMs_));
    }
    // Reset first so every early return below leaves ok_ false, with only errorMessage_ describing
    // the failure.
    ok_ = false;
    protocolError_ = false;
    contentInCaseOfError_.clear();

    const QUrl url(address_, QUrl::TolerantMode);
    // An address that parses but has no scheme, such as a bare host name, is rejected here with
    // QUrl's error text appended, before any request is built.
    if (!url.isValid() || url.scheme().isEmpty()) {
        errorMessage_ = "Error Create HTTP Client: " + address_ + "\r\n" + url.errorString();
        return;
    }
    QNetworkRequest request(url);
    // With HTTP/2 disallowed, the request goes out over HTTP/1.1.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Safe redirects only: an https address never ends up on plain http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // Manual cookie control on both sides keeps the manager from adding stored cookies to the
    // request or saving the ones the server sets.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Starting from the process-wide default keeps its CA certificates; only the minimum protocol
    // and peer verification are changed on top.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setProtocol(QSsl::TlsV1_2OrLater);
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    request.setSslConfiguration(tls);
    if (readTimeout_ > 0) {
        request.setTransferTimeout(readTimeout_);
    }
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    for (const TKeyValue& header : headerParams_) {
        request.setRawHeader(header.Key.toUtf8(), header.Value.toUtf8());
    }
    if (basicAuth_) {
        // The user and password are joined with a colon and Base64-encoded: user "a" and password
        // "b" give "Basic YTpi".
        request.setRawHeader("Authorization",
                             "Basic " + (basicUser_ + u':' + basicPass_).toUtf8().toBase64());
    }

    const bool toFile = isFileDownload_;
    // On any early return the unique_ptr closes and frees the file.
    std::unique_ptr<QFile> file;
    if (toFile) {
        file = std::make_unique<QFile>(destinationFile_);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            // Code 0 marks a failure before any request was sent, in the same text shape used for
            // server errors below.
            errorMessage_ = QStringLiteral("Response CODE: %1\r\nResponse->Text: %2")
                                .arg(0)
                                .arg(file->errorString());
            return;
        }
    }

    // Manager and reply are created in the worker thread, so their signals reach the local event
    // loop below rather than the owner's thread.
    QNetworkAccessManager manager;
    QNetworkReply* reply = nullptr;
    QString errorPrefix;
    if (usePost_) {
        switch (postType_) {
            case POST_MULTIPART: {
                auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
                for (const TKeyValue& param : postParams_) {
                    QHttpPart part;
                    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                                   "form-data; name=\"" + param.Key.toUtf8() + "\"");
                    part.setBody(param.Value.toUtf8());
                    multipart->append(part);
                }
                reply = manager.post(request, multipart);
                // Parented to the reply so the multipart body lives as long as the upload and is
                // freed by the delete at the end of run().
                multipart->setParent(reply);
                errorPrefix = QStringLiteral("POST MULTIPART: ");
                break;
            }
            case POST_WWW_FORM_URLENCODED: {
                QByteArray body;
                for (const TKeyValue& param : postParams_) {
                    // The separator goes only between pairs, so one parameter gives no '&'.
                    if (!body.isEmpty()) {
                        body += '&';
                    }
                    // Only values are percent-encoded: {a, "x y"} and {b, "1&2"} give
                    // "a=x%20y&b=1%262".
                    body += param.Key.toUtf8() + '=' + QUrl::toPercentEncoding(param.Value);
                }
                request.setHeader(QNetworkRequest::ContentTypeHeader,
                                  QByteArrayLiteral("application/x-www-form-urlencoded"));
                reply = manager.post(request, body);
                errorPrefix = QStringLiteral("POST: ");
                break;
            }
            case POST_STRING_IN_BODY:
                request.setHeader(QNetworkRequest::ContentTypeHeader, contentType_.toUtf8());
                reply = manager.post(request, bodyString_.toUtf8());
                errorPrefix = QStringLiteral("POST: ");
                break;
        }
    } else {
        reply = manager.get(request);
        // A download gets no prefix, so a server's error text appears as is in errorMessage_.
        errorPrefix = toFile ? QString() : QStringLiteral("GET: ");
    }

    QByteArray body;
    qint64 received = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    bool errorStatus = false;
    bool begun = false;
    // The begun flag makes workBegin fire at most once per run, whether metadata or the first
    // chunk arrives first; workMax_ is the Content-Length, or 0 without one.
    const auto beginWork = [&] {
        if (toFile && !begun) {
            begun = true;
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            workMax_ = length.isValid() ? length.toLongLong() : 0;
            workCount_ = 0;
            emit workBegin(workMax_);
        }
    };
    // A declared Content-Length above the cap aborts before any body byte is read: with a cap of
    // 1000, a length of 5000 stops here.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, [&] {
        // The body of an error status is the server's message, never the file.
        errorStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (maxBodyBytes_ > 0 && length.isValid() && length.toLongLong() > maxBodyBytes_) {
            tooLarge = true;
            reply->abort();
            return;
        }
        if (!errorStatus) {
            beginWork();
        }
    });
    QObject::connect(reply, &QNetworkReply::readyRead, [&] {
        const QByteArray chunk = reply->readAll();
        received += chunk.size();
        // The total counts every byte, error bodies included: with a cap of 1000, chunks of 600
        // and 500 abort on the second with received at 1100.
        if (maxBodyBytes_ > 0 && received > maxBodyBytes_) {
            tooLarge = true;
            reply->abort();
            return;
        }
        // An error status sends the chunk to body instead, so the server's message remains
        // available as contentInCaseOfError_.
        if (toFile && !errorStatus) {
            // A short write aborts the transfer instead of continuing with a file that has a gap.
            if (file->write(chunk) != chunk.size()) {
                writeFailed = true;
                reply->abort();
                return;
            }
            beginWork();
            workCount_ = received;
            emit work(workMax_, received);
        } else {
            body += chunk;
        }
    });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A request the owner no longer wants (window closing, program ending)
    // is abandoned at once; it fails like any aborted request.
    QTimer interruption;
    // With the reply as context, the connection is dropped when the reply is deleted; polling is
    // needed because requestInterruption() only sets a flag.
    QObject::connect(&interruption, &QTimer::timeout, reply, [this, reply] {
        if (isInterruptionRequested()) {
            reply->abort();
        }
    });
    interruption.start(kInterruptionPollMs);
    // A reply that is already finished would leave exec() waiting for a finished signal that has
    // already come.
    if (!reply->isFinished()) {
        loop.exec();
    }
    // After an abort for size or a failed write, any leftover bytes are dropped.
    if (!tooLarge && !writeFailed) {
        body += reply->readAll();  // whatever arrived with the end
    }
    if (toFile) {
        // workEnd is emitted only when workBegin was, so listeners always get them in pairs.
        if (begun) {
            emit workEnd(workMax_);
        }
        file->close();
    }

    // 0 when no HTTP status arrived, as with a refused connection or an abort before headers.
    responseCode_ = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString failure;
    bool failed = true;
    // Checks go from most to least specific, and a status of 400 or more wins over the network
    // error Qt reports with it: a GET answered 404 with body "gone" gives "Response CODE:
    // 404\r\nResponse->Text: GET: gone" and protocolError_ true.
    if (tooLarge) {
        failure = QStringLiteral("Response larger than %1 bytes").arg(maxBodyBytes_);
    } else if (writeFailed) {
        failure = file->errorString();
    } else if (responseCode_ >= 400) {
        protocolError_ = true;
        contentInCaseOfError_ = QString::fromUtf8(body);
        failure = errorPrefix + contentInCaseOfError_;
    } else if (reply->error() != QNetworkReply::NoError) {
        failure = reply->errorString();
    } else {
        failed = false;
        // A successful download leaves rawTextResponse_ empty; the content is only in the file.
        rawTextResponse_ = toFile ? QString() : QString::fromUtf8(body);
    }
    // Deleting the reply also frees a multipart body parented to it and removes the lambdas'
    // connections before the locals they capture go out of scope.
    delete reply;
    if (failed) {
        errorMessage_ = QStringLiteral("Response CODE: %1\r\nResponse->Text: %2")
                            .arg(responseCode_)
                            .arg(failure);
    }
    ok_ = !failed;
}
