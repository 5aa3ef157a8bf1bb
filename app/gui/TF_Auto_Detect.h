#pragma once

#include <QDialog>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

#include "app/core/ThreadDetectFiscalDevice.h"

namespace Ui {
class TF_Auto_Detect;
}

// The dialog that looks for the printer on every serial port at every speed
// as soon as it is shown, one grid row per port, and closes with 1 when the
// printer answered (DetectedComPort and DetectedComSpeed hold where) or with
// -1 when the operator closed it.
class TF_Auto_Detect : public QDialog {
    Q_OBJECT
  public:
    static inline const QString kStartCaption = QStringLiteral("Start detectare echipament fiscal");
    static inline const QString kStopCaption = QStringLiteral("Stop");

    explicit TF_Auto_Detect(QWidget* parent = nullptr);
    ~TF_Auto_Detect() override;

    QString DetectedComPort() const { return FDetectedComPort; }
    QString DetectedComSpeed() const { return FDetectedComSpeed; }

    bool DetectionRunning() const { return FDetectionThread != nullptr; }
    void SetDetectionRunning(bool value);

    // The ports a detection tries, asked for when it starts; by default
    // ComHelpers::ListComPorts.
    void SetPorts(std::function<QStringList()> ports) { FPorts = std::move(ports); }
    // What a detection tries; tests replace the ports and the probe.
    void SetCandidates(std::function<QStringList()> ports, ThreadDetectFiscalDevice::Probe probe);

  public slots:
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void UpdateStatus(const QString& NewCom, const QString& NewSpeed, const QString& NewsStatus,
                      int ProgressValue);
    void DoFound(const QString& NewCom, const QString& NewSpeed);
    void DetectionEnded();
    void Start_StopButtonClick();
    void CloseApplicationButtonClick();

    std::unique_ptr<Ui::TF_Auto_Detect> ui;
    std::function<QStringList()> FPorts;
    ThreadDetectFiscalDevice::Probe FProbe;
    QPointer<ThreadDetectFiscalDevice> FDetectionThread;
    QString FDetectedComPort;
    QString FDetectedComSpeed;
    QString FLastShownComPort;
    bool FCloseRequested = false;
};
