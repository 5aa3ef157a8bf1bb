#pragma once

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>

#include "app/core/TKeyValue.h"

enum TPostType { POST_MULTIPART = 0, POST_WWW_FORM_URLENCODED = 1, POST_STRING_IN_BODY = 2 };

// One HTTP(S) request on a thread of its own: GET into memory or into a file,
// or POST as multipart form, URL-encoded form or a text body. Configure before
// start(); read the results once finished() has been emitted. TLS peers are
// always verified: a certificate error fails the request. requestInterruption()
// (also done by the destructor) abandons a running request.
class THttpQueryThread : public QThread {
    Q_OBJECT
  public:
    static inline const QByteArray kUserAgent =
        QByteArrayLiteral("Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
    // How often a running request looks for requestInterruption().
    static constexpr int kInterruptionPollMs = 50;

    // `mainThreadParameterList`: copied into the POST parameters when given.
    THttpQueryThread(QString address, int extraParam1, bool usePost,
                     const QList<TKeyValue>* mainThreadParameterList = nullptr,
                     QObject* parent = nullptr);
    ~THttpQueryThread() override;

    void AddKey(const QString& key, const QString& value);
    void AddHeaderKey(const QString& key, const QString& value);
    void SetBasicAuthOn(const QString& user, const QString& pass);
    void SetContentType(const QString& contentType);

    QString Address() const { return address_; }
    int ExtraParam1() const { return extraParam1_; }
    bool UsePOST() const { return usePost_; }
    bool IsFileDownload() const { return isFileDownload_; }
    void SetIsFileDownload(bool on) { isFileDownload_ = on; }
    QString DestinationFile() const { return destinationFile_; }
    void SetDestinationFile(const QString& path) { destinationFile_ = path; }
    TPostType PostType() const { return postType_; }
    void SetPostType(TPostType type) { postType_ = type; }
    QString BodyString() const { return bodyString_; }
    void SetBodyString(const QString& body) { bodyString_ = body; }
    int DelayBeforeStartMs() const { return delayBeforeStartMs_; }
    void SetDelayBeforeStartMs(int ms) { delayBeforeStartMs_ = ms; }
    // Milliseconds without a byte before the request is abandoned; 0: none.
    int ReadTimeout() const { return readTimeout_; }
    void SetReadTimeout(int ms) { readTimeout_ = ms; }
    // Largest response body accepted; 0: no limit. A larger one fails the
    // request (what was written of a download stays in the file).
    qint64 MaxBodyBytes() const { return maxBodyBytes_; }
    void SetMaxBodyBytes(qint64 bytes) { maxBodyBytes_ = bytes; }

    int ResponseCode() const { return responseCode_; }
    bool ProtocolError() const { return protocolError_; }
    QString RawTextResponse() const { return rawTextResponse_; }
    QString JSONTextResponse() const { return rawTextResponse_; }
    QString ErrorMessage() const { return errorMessage_; }
    QString ContentInCaseOfError() const { return contentInCaseOfError_; }
    bool Ok() const { return ok_; }
    qint64 WorkMax() const { return workMax_; }
    qint64 WorkCount() const { return workCount_; }

  signals:
    // Progress of a file download, emitted from the request's thread:
    // the expected size (0 when unknown), the bytes so far, the end.
    void workBegin(qint64 max);
    void work(qint64 max, qint64 count);
    void workEnd(qint64 max);

  protected:
    void run() override;

  private:
    QString address_;
    int extraParam1_ = 0;
    bool usePost_ = false;
    QList<TKeyValue> postParams_;
    QList<TKeyValue> headerParams_;
    bool basicAuth_ = false;
    QString basicUser_;
    QString basicPass_;
    QString contentType_ = QStringLiteral("application/json");
    bool isFileDownload_ = false;
    QString destinationFile_;
    TPostType postType_ = POST_MULTIPART;
    QString bodyString_;
    int delayBeforeStartMs_ = 0;
    int readTimeout_ = 0;
    qint64 maxBodyBytes_ = 0;

    int responseCode_ = 0;
    bool protocolError_ = false;
    QString rawTextResponse_;
    QString errorMessage_;
    QString contentInCaseOfError_;
    bool ok_ = false;
    std::atomic<qint64> workMax_{0};
    std::atomic<qint64> workCount_{0};
};
