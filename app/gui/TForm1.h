#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/core/ComHelpers.h"
#include "app/core/ReportRequest.h"
#include "app/core/StatusPresenter.h"
#include "app/core/TLogLevel.h"
#include "app/core/TSimpleOpResult.h"

class QAbstractButton;
class QLineEdit;
class QTimer;
class SingleInstance;
class TF_Auto_Detect;
class TF_Numeric_input_form;
class TF_Tutorial_REG_OPER;
class TF_XML_Export;
class TFolderScanThread;
class TTrayHelper;
class UpdatePanel;

namespace Ui {
class TForm1;
}

// What to do once the scan thread has ended.
enum TToDoAfterDriverStop { ToDoNothing = 0, ToDoAutoDetect = 1, ToDoApplicationExit = 2 };

// The operator's main window: printer status and log, quick operations,
// receipt processing on and off, connection settings, reports, start with the
// session. Lives in the tray when hidden (minimised, offering the tray's menu
// itself, while the desktop has no tray); only "Exit" ends the application.
class TForm1 : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kScanIntervalMs = 500;
    static constexpr int kRestartDelayMs = 2000;

    // `instance`: null in tests. `arguments`: the command line after the
    // program name.
    TForm1(SingleInstance* instance, const QStringList& arguments, QWidget* parent = nullptr);
    ~TForm1() override;

    // False when the window starts in the tray (AUTO_START_REZIDENT).
    bool ShouldBeShown() const { return FShouldBeShown; }
    bool DriverStarted() const { return Fisdriverstarted; }

    // Processing.
    void SetDriverStarted(bool Value);
    bool CheckScanFolder(QString& ErrorMessage);
    void TerminateScanThread(TToDoAfterDriverStop ToDoAtEnd);
    void UpdateStartStopButton();

    // Connection.
    void LoadSettingsIntoUi();
    void FillComPortList();
    // The port the port list stands for: a listed entry's port or the path
    // the operator typed.
    QString CurrentComPort() const;
    // What auto-detection tries: the ports listed now, a typed path first.
    QStringList DetectionPorts() const;
    // A configured port that was the emulator of a scripts/run other than
    // the one that started this process (`runPort`, empty for none) is
    // forgotten before anything opens it, and the log says so.
    void ForgetAnotherRunsEmulatorPort(const QString& runPort);
    void ApplyConnectionSettings();
    void TestSaveAndApplyInterfaceCommSettings();
    void ShowConnectionPage();

    // Status, log and quick operations.
    void ShowStatusOk();
    void ShowDeviceError(const QString& Text);
    void PresentBasicInfo();
    void RefreshAndPresentStatus();
    void SetPrinterIsBusy(bool busy);
    void ShowBusyRectangle(const QString& BusyText);
    void HideBusyRectangle();
    void AddLogLine(const QString& Text, TLogLevel Level);
    using TSimpleOpWork = std::function<TSimpleOpResult()>;
    void RunOpAsync(const QString& OpName, QAbstractButton* Btn, TSimpleOpWork Work);
    void DoSimpleOpDone(const QString& OpName, const TSimpleOpResult& R);
    void SetOnSimpleOpDone(TSimpleOpDoneEvent handler) { FOnSimpleOpDone = std::move(handler); }
    bool StatusRefreshRunning() const { return FStatusRefreshRunning; }

    // Reports page.
    TReportRange ReportsRangeType() const { return FReportsRangeType; }
    void SetReportsRangeType(TReportRange value);
    TReportType ReportType() const { return FReportType; }
    void SetReportType(TReportType value);
    ReportInputs ReportPageInputs(bool ShouldPrint) const;
    bool ExecuteInterfaceReport(bool ShouldPrint, QString& ErrorMessage);

    bool VatEditMode() const { return FVatEditMode; }
    void SetVatEditMode(bool value);

    void ExitApplication();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ApplyFormatSettings();
    void ApplyDesignColours();
    void ShowHelpPictures();
    void ProcessCommandLine(const QStringList& arguments);
    void ScanThreadTerminated();
    void StartStopClicked();
    void ChangeScanFolder();
    void ShowAutoDetect();
    void SelectComPort(const QString& port);
    void Navigate(int row);
    void PrefillZRange();
    void PrefillBonRange();
    void PrefillRange(QLineEdit* start, QLineEdit* stop, bool lastZ, const QString& errorHeading);
    void ShowCashDialog(int operation);
    void ShowTutorial();

    std::unique_ptr<Ui::TForm1> ui;
    SingleInstance* FInstance;
    TTrayHelper* Tray = nullptr;
    QTimer* TimerRefreshStatus = nullptr;
    TF_Auto_Detect* FAutoDetect = nullptr;
    QList<ComPortEntry> FComPortEntries;
    TF_Numeric_input_form* FNumericInput = nullptr;
    TF_XML_Export* FXmlExport = nullptr;
    TF_Tutorial_REG_OPER* FTutorial = nullptr;
    QPointer<TFolderScanThread> ScanThread;
    UpdatePanel* FUpdatePanel = nullptr;
    TToDoAfterDriverStop FToDoAfterDriverStop = ToDoNothing;
    bool DriverStoppedManualy = false;
    bool Fisdriverstarted = false;
    bool FWeAreInError = true;
    bool FZIntervalInterfaceChangedByUser = false;
    bool FShouldBeShown = true;
    bool FStatusRefreshRunning = false;
    bool FVatEditMode = false;
    bool FDestroying = false;
    TSimpleOpDoneEvent FOnSimpleOpDone;
    TReportRange FReportsRangeType = TReportRange::DateRange;
    TReportType FReportType = TReportType::EJournal;
};
