#pragma once

#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

// Looks for the printer: every port with every speed, fastest speed first,
// until one answers. Talks to the library without DeviceLock, so its owner
// keeps every other conversation with the printer away while it runs. A stop
// request (requestInterruption) is honoured before the next attempt.
// Signals are emitted on the thread and reach their receivers queued.
class ThreadDetectFiscalDevice : public QThread {
    Q_OBJECT
  public:
    // One attempt: set the connection to (port, speed), then true when the
    // printer answers, else false with the error text. By default
    // TKastraCashRegister's SetConnection and TestConnectionFast.
    using Probe = std::function<bool(const QString& port, const QString& speed, QString& error)>;
    static Probe cashRegisterProbe();

    static inline const QString kTrying = QStringLiteral("Se incearcă conexiunea");
    static inline const QString kFound = QStringLiteral("Găsit!");

    ThreadDetectFiscalDevice(QStringList ports, QStringList speeds,
                             Probe probe = cashRegisterProbe(), QObject* parent = nullptr);

    // Read after finished().
    bool Found() const { return FFound; }
    QString CurrentCom() const { return FCurrentCom; }
    QString CurrentSpeed() const { return FCurrentSpeed; }

  signals:
    void progressStarted(int maximum);
    void progress(const QString& com, const QString& speed, const QString& status, int value);
    void found(const QString& com, const QString& speed);

  protected:
    void run() override;

  private:
    QStringList FPorts;
    QStringList FSpeeds;
    Probe FProbe;
    bool FFound = false;
    QString FCurrentCom;
    QString FCurrentSpeed;
};
