/*
 * The application's main window, a frameless window that can sit in the system tray, for operating
 * a fiscal cash register. The constructor builds the pages, loads the settings and then either
 * applies the saved serial connection or forces the connection page, and finally reads the command
 * line, which may hide the window and start processing. Processing is a TFolderScanThread over the
 * chosen folder; when it finishes, ScanThreadTerminated performs what was requested or restarts it
 * after a delay. Every call to the device, from the status timer, the quick X/Z operations or
 * PresentBasicInfo, holds the DeviceLock mutex, so that these calls and the scan thread never talk
 * to the printer at once. The reports page keeps its range and type in FReportsRangeType and
 * FReportType and hands a snapshot of its fields to ReportRequest.
 */
#include "app/gui/TForm1.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMutexLocker>
#include <QTimer>

#include <stdexcept>

#include "app/core/AutostartEntry.h"
#include "app/core/BackgroundTask.h"
#include "app/core/ComHelpers.h"
#include "app/core/DeviceLock.h"
#include "app/core/FixedPoint.h"
#include "app/core/LogLineFormat.h"
#include "app/core/RunEmulatorPort.h"
#include "app/core/Settings.h"
#include "app/core/TFolderScanThread.h"
#include "app/core/TKastraCashRegister.h"
#include "app/gui/DateEditHelpers.h"
#include "app/gui/DesignConstants.h"
#include "app/gui/FolderPicker.h"
#include "app/gui/MainWindowFactory.h"
#include "app/gui/PrinterPicture.h"
#include "app/gui/TF_Auto_Detect.h"
#include "app/gui/TF_Numeric_input_form.h"
#include "app/gui/TF_Tutorial_REG_OPER.h"
#include "app/gui/TF_XML_Export.h"
#include "app/gui/TS.h"
#include "app/gui/TToastForm.h"
#include "app/gui/TTrayHelper.h"
#include "app/gui/TitleBarDrag.h"
#include "app/gui/UpdatePanel.h"
#include "ui_TForm1.h"

namespace {

// Carries a status read from the worker thread to the window: on success, ok and the lists;
// otherwise, the error text.
struct StatusAnswer {
    bool ok = false;
    TStatusLists lists;
    QString error;
};

// Drops the alpha channel: 0x80336699 and 0xFF336699 both give "#336699".
QString colour(QRgb rgb) {
    return QColor::fromRgba(rgb).name(QColor::HexRgb);
}

// The rule is scoped by object name, so children with other names keep their own background. A
// stroke of 0 means no border: fill(Line1, c) produces "#Line1 { background-color: #rrggbb;  }".
void fill(QWidget* widget, QRgb background, QRgb stroke = 0) {
    widget->setStyleSheet(QStringLiteral("#%1 { background-color: %2; %3 }")
                              .arg(widget->objectName(), colour(background),
                                   stroke != 0
                                       ? QStringLiteral("border: 1px solid %1;").arg(colour(stroke))
                                       : QString()));
}

}  // namespace

// Arguments are passed without the program path (mid(1)). The window is returned even when
// ProcessCommandLine decided it should start hidden in the tray.
QWidget* createMainWindow(SingleInstance& instance) {
    auto* window = new TForm1(&instance, QCoreApplication::arguments().mid(1));
    if (window->ShouldBeShown()) {
        window->show();
    }
    return window;
}

TForm1::TForm1(SingleInstance* instance, const QStringList& arguments, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      ui(std::make_unique<Ui::TForm1>()),
      FInstance(instance) {
    // setupUi must run first, because every later step reaches widgets through ui.
    ui->setupUi(this);
    ApplyFormatSettings();
    ui->Rectangle13->hide();
    ui->MainMenuListBox->setCurrentRow(0);
    // The status area stays blank until a connection is applied, which switches it to the OK or
    // error page.
    ui->TabStatus->setCurrentWidget(ui->TabNothing);
    // The busy overlay covers the window instead of taking a place in it.
    layout()->removeWidget(ui->BusyRect);
    ui->BusyRect->hide();
    // Button1 toggles this menu panel; Navigate hides it again after a choice.
    ui->MainMultiView->hide();
    ApplyDesignColours();
    ShowHelpPictures();
    TitleBarDrag::Install(ui->TitleRectangle);

    // Polls the printer every 1000 ms, but only while the main tab is visible.
    // RefreshAndPresentStatus skips a tick while the previous read is still running, so slow
    // answers never pile up.
    TimerRefreshStatus = new QTimer(this);
    TimerRefreshStatus->setObjectName(QStringLiteral("TimerRefreshStatus"));
    TimerRefreshStatus->setInterval(1000);
    connect(TimerRefreshStatus, &QTimer::timeout, this, [this] {
        if (ui->MainTabControl->currentWidget() == ui->TabMain) {
            RefreshAndPresentStatus();
        }
    });

    FAutoDetect = new TF_Auto_Detect(this);
    // The ports are computed only when the dialog asks for them, so they follow the combo's
    // current choice and any devices plugged in later.
    FAutoDetect->SetPorts([this] { return DetectionPorts(); });
    FNumericInput = new TF_Numeric_input_form(this);
    FTutorial = new TF_Tutorial_REG_OPER(Settings::instance(), this);
    FXmlExport = new TF_XML_Export(this);

    // Reports page defaults.
    SetReportsRangeType(TReportRange::DateRange);
    SetReportType(TReportType::EJournal);
    DateEditHelpers::SetYesterday(ui->DateEditReportStart, ui->DateEditReportStop);
    // A mouse press in either Z edit marks the range as the operator's own, so PrefillZRange stops
    // overwriting it.
    ui->StartZEdit->installEventFilter(this);
    ui->StopZEdit->installEventFilter(this);

    // Wiring.
    connect(ui->CloseApplicationButton, &QPushButton::clicked, this, [this] { Tray->ToTray(); });
    // The open panel gets the panel colour and a border; the closed one gets the window colour
    // without a border.
    connect(ui->Button1, &QPushButton::clicked, this, [this] {
        ui->MainMultiView->setVisible(!ui->MainMultiView->isVisible());
        if (ui->MainMultiView->isVisible()) {
            fill(ui->RectangleMMV, DesignConstants::ColorPanel, DesignConstants::ColorLine);
        } else {
            fill(ui->RectangleMMV, DesignConstants::ColorWindow);
        }
    });
    connect(ui->MainMenuListBox, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { Navigate(ui->MainMenuListBox->row(item)); });
    connect(ui->ButtonStartStopDriver, &QPushButton::clicked, this, &TForm1::StartStopClicked);
    connect(ui->ButtonChangePath, &QPushButton::clicked, this, &TForm1::ChangeScanFolder);
    connect(ui->ButtonEditareConexiune, &QPushButton::clicked, this, &TForm1::ShowConnectionPage);
    connect(ui->Button2, &QPushButton::clicked, this,
            &TForm1::TestSaveAndApplyInterfaceCommSettings);
    connect(ui->Button4, &QPushButton::clicked, this, &TForm1::ShowAutoDetect);
    connect(ui->Button6, &QPushButton::clicked, this, &TForm1::ShowTutorial);
    connect(ui->ButonHelpRegOper, &QPushButton::clicked, this, &TForm1::ShowTutorial);
    // The operation travels as an int and ShowCashDialog casts it back to TCashOperation.
    connect(ui->Button9, &QPushButton::clicked, this,
            [this] { ShowCashDialog(int(TCashOperation::coDeposit)); });
    connect(ui->Button10, &QPushButton::clicked, this,
            [this] { ShowCashDialog(int(TCashOperation::coWithdraw)); });
    connect(ui->Button8, &QPushButton::clicked, this, [this] { FXmlExport->exec(); });
    connect(ui->Button3, &QPushButton::clicked, this, [this] {
        // RaportZilnic(false) is the X report and RaportZilnic(true) the Z report, as the names
        // passed to RunOpAsync show. The work runs off the UI thread, and the button stays
        // disabled until the answer arrives.
        RunOpAsync(QStringLiteral("RaportZilnic X"), ui->Button3, [] {
            TSimpleOpResult r;
            r.Success = TKastraCashRegister::RaportZilnic(false, r.ErrorMessage);
            return r;
        });
    });
    connect(ui->Button7, &QPushButton::clicked, this, [this] {
        RunOpAsync(QStringLiteral("RaportZilnic Z"), ui->Button7, [] {
            TSimpleOpResult r;
            r.Success = TKastraCashRegister::RaportZilnic(true, r.ErrorMessage);
            return r;
        });
    });
    // A double-click on the serial number copies it to the clipboard (see eventFilter).
    ui->LabelSerialNumber->installEventFilter(this);

    // Reports page.
    connect(ui->ButonRaportDupaData, &QPushButton::clicked, this,
            [this] { SetReportsRangeType(TReportRange::DateRange); });
    // The prefill runs before the switch, so the Z tab opens already filled with the last Z
    // number.
    connect(ui->ButonRaportDupaZ, &QPushButton::clicked, this, [this] {
        PrefillZRange();
        SetReportsRangeType(TReportRange::ZRange);
    });
    // Unlike the Z range, the receipt range is filled from the printer on every switch.
    connect(ui->ButonRaportDupaBon, &QPushButton::clicked, this, [this] {
        PrefillBonRange();
        SetReportsRangeType(TReportRange::FiscalReceiptRange);
    });
    connect(ui->ButonRaportIncasari, &QPushButton::clicked, this,
            [this] { SetReportType(TReportType::PaymentMethods); });
    connect(ui->ButonRaportCoteTVA, &QPushButton::clicked, this,
            [this] { SetReportType(TReportType::VatRates); });
    connect(ui->ButonRaportDocumente, &QPushButton::clicked, this,
            [this] { SetReportType(TReportType::EJournal); });
    connect(ui->ButonPrintareRaport, &QPushButton::clicked, this, [this] {
        QString error;
        if (!ExecuteInterfaceReport(true, error)) {
            QMessageBox::warning(this, windowTitle(), error);
        }
    });
    // The report is read on the UI thread, so the overlay is shown first. It is hidden whether or
    // not the read succeeded, before any warning appears.
    connect(ui->ButonAfisareRaportInMemo, &QPushButton::clicked, this, [this] {
        ShowBusyRectangle(QStringLiteral("Se obține raportul din casa de marcat."));
        QString error;
        const bool ok = ExecuteInterfaceReport(false, error);
        HideBusyRectangle();
        if (!ok) {
            QMessageBox::warning(this, windowTitle(), error);
        }
    });

    // The tray must exist before ProcessCommandLine, which calls Tray->ToTray, and before anyone
    // can click CloseApplicationButton, whose handler dereferences Tray.
    Tray = new TTrayHelper(this);
    Tray->Install(this, windowTitle());
    // Without a notification area the window offers the tray's menu itself.
    ui->TrayMenuButton->setVisible(!Tray->TrayAvailable());
    connect(Tray, &TTrayHelper::TrayAvailabilityChanged, ui->TrayMenuButton,
            [this](bool available) { ui->TrayMenuButton->setVisible(!available); });
    connect(ui->TrayMenuButton, &QPushButton::clicked, this, [this] {
        Tray->menu()->popup(
            ui->TrayMenuButton->mapToGlobal(QPoint(0, ui->TrayMenuButton->height())));
    });
    SetPrinterIsBusy(false);
    // Starting "in error" makes the first ShowStatusOk read the device's basic information.
    FWeAreInError = true;

    // Settings must be loaded before the emulator port check, the update panel and
    // LoadSettingsIntoUi, all of which read them.
    Settings::instance().LoadSettings();
    ForgetAnotherRunsEmulatorPort(RunEmulatorPort::TakeFromEnvironment());
    // Hides its strip until a newer version is found; reads the update
    // server from the settings just loaded.
    FUpdatePanel = new UpdatePanel(
        {ui->UpdateRectangle, ui->LabelUpdate, ui->ButtonUpdate, ui->UpdateProgressBar},
        [this] { ExitApplication(); }, FInstance, this);
    LoadSettingsIntoUi();
    // Without saved settings, the menu and its toggle stay hidden and only the connection page is
    // reachable. TestSaveAndApplyInterfaceCommSettings shows them after a successful test.
    if (Settings::instance().SettingsConfigured()) {
        ApplyConnectionSettings();
    } else {
        ui->Button1->hide();
        ui->MainMenuListBox->hide();
        ShowConnectionPage();
    }
    // Enables the folder and connection controls, sets the stopped caption and leaves
    // Fisdriverstarted false before ProcessCommandLine checks it.
    SetDriverStarted(false);
    ProcessCommandLine(arguments);

    // The blocker lives until the end of the constructor, so no toggled signal of the checkbox
    // reaches a slot while it is being set up.
    const QSignalBlocker blocker(ui->CheckStartWithWindows);
    const bool registered = AutostartEntry().IsAutostartRegistered();
    ui->CheckStartWithWindows->setChecked(registered);
    // Checking writes the autostart entry and unchecking removes it. A failure is reported in a
    // critical message box.
    connect(ui->CheckStartWithWindows, &QCheckBox::toggled, this, [this](bool checked) {
        try {
            AutostartEntry().SetRegistered(checked, QCoreApplication::applicationFilePath());
        } catch (const std::runtime_error& e) {
            QMessageBox::critical(this, windowTitle(), QString::fromUtf8(e.what()));
        }
    });
    if (registered) {
        // The entry is written again, so that it names the executable where
        // it is now.
        try {
            // A failure here is ignored; the existing entry stays as it was.
            AutostartEntry().SetRegistered(true, QCoreApplication::applicationFilePath());
        } catch (const std::runtime_error&) {
        }
    }
    // Cleared so that the first visit to the Z range is filled from the printer.
    FZIntervalInterfaceChangedByUser = false;
    SetVatEditMode(false);
}

// FDestroying makes RunOpAsync and its pending callbacks return without touching widgets.
TForm1::~TForm1() {
    FDestroying = true;
    if (TimerRefreshStatus != nullptr) {
        TimerRefreshStatus->stop();
    }
    if (ScanThread) {
        // A running QThread must not be destroyed; it ends after its file.
        disconnect(ScanThread, nullptr, this, nullptr);
        ScanThread->requestInterruption();
        ScanThread->wait();
        delete ScanThread.data();
    }
}

// ---- Creation helpers -------------------------------------------------------

void TForm1::ShowHelpPictures() {
    // The two displays the printer shows in REG OPER, and what to do on a
    // paper or cable fault; beside their texts, so that the status area
    // keeps the height the log needs.
    PrinterPicture::Show(ui->ImageErrRegOpZero, QStringLiteral("display_zero.svg"), 48);
    // The third argument differs between the REG OPER displays (48) and the paper and cable
    // pictures (100).
    PrinterPicture::Show(ui->ImageErrRegOpLastReceipt, QStringLiteral("display_last_receipt.svg"),
                         48);
    PrinterPicture::Show(ui->ImageErrPaper, QStringLiteral("paper.svg"), 100);
    PrinterPicture::Show(ui->ImageErrCable, QStringLiteral("cable.svg"), 100);
}

void TForm1::ApplyFormatSettings() {
    // The widgets speak Romanian whatever the host's locale: the calendars'
    // day and month names. Formats stay fixed: every date edit has its own
    // display format dd.MM.yyyy, and amounts are written and read by the
    // application's own code with '.' as the decimal separator (FixedPoint,
    // CashAmountInput), never through the locale, whose separator is ','.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    // Widgets made before take the default only when told.
    setLocale(QLocale());
}

// Every fill is scoped to its widget's object name. The busy overlay is black at alpha 96 of 255,
// about 38% opacity, with white text.
void TForm1::ApplyDesignColours() {
    fill(this, DesignConstants::ColorWindow);
    fill(ui->TitleRectangle, DesignConstants::ColorWindow);
    fill(ui->RectangleMMV, DesignConstants::ColorWindow, DesignConstants::ColorLine);
    fill(ui->MainRectangle, DesignConstants::ColorPanel, DesignConstants::ColorLine);
    fill(ui->LineSeparatorStatus, DesignConstants::ColorLine);
    fill(ui->Line1, DesignConstants::ColorLine);
    fill(ui->GoodStatusRestange, DesignConstants::ColorAccent);
    fill(ui->BadStatusRectangle, DesignConstants::ColorAlert);
    ui->LabelStatusErrors->setStyleSheet(
        QStringLiteral("color: %1;").arg(colour(DesignConstants::ColorAlert)));
    ui->BusyRect->setStyleSheet(
        QStringLiteral("#BusyRect { background-color: rgba(0,0,0,96); }"
                       "#BusyLabel { color: white; font-size: 16px; }"));
}

// The autostart switch is matched case-insensitively and takes effect only when settings exist.
// Otherwise the window stays shown on the connection page. If the switch is repeated, the
// Fisdriverstarted guard keeps it to one thread.
void TForm1::ProcessCommandLine(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument.compare(AutostartEntry::kSwitch, Qt::CaseInsensitive) == 0 &&
            Settings::instance().SettingsConfigured()) {
            FShouldBeShown = false;
            Tray->ToTray();
            // One scan thread is what the rest of the window relies on.
            if (!Fisdriverstarted) {
                SetDriverStarted(true);
            }
        }
    }
}

// ---- Processing -----------------------------------------------------------

void TForm1::SetDriverStarted(bool Value) {
    // While processing runs, neither the folder nor the connection can be edited.
    ui->EditPath->setEnabled(!Value);
    ui->ButtonChangePath->setEnabled(!Value);
    ui->ButtonEditareConexiune->setEnabled(!Value);
    // Stopping only updates the flag and the caption. The thread itself is stopped through
    // TerminateScanThread, and this branch runs again from ScanThreadTerminated once it has ended.
    if (!Value) {
        Fisdriverstarted = false;
        UpdateStartStopButton();
        return;
    }
    QString error;
    // On a bad folder, the recursive call with false re-enables the controls disabled just above.
    if (!CheckScanFolder(error)) {
        ShowToast(QString(), QStringLiteral("Printare oprita"), error, 2, 5000);
        SetDriverStarted(false);
        return;
    }
    try {
        // The constructor may throw, for example when the folder is already taken by another scan
        // or the record of printed files is unusable; the catch below handles that.
        auto* thread = new TFolderScanThread(
            DeviceLock::instance(), kScanIntervalMs,
            Settings::instance().GetSettingValue(Settings::kScanFolder),
            [this](const QString& text, TLogLevel level) { AddLogLine(text, level); });
        thread->SetOnToast(
            [](const QString& fileName, const QString& title, const QString& body, int severity,
               int displayMs) { ShowToast(fileName, title, body, severity, displayMs); });
        // The pointer is set before start, so TerminateScanThread and the destructor can reach the
        // thread at once.
        ScanThread = thread;
        // Connection order matters: the window is told first, then the thread schedules its own
        // deletion, which nulls the guarded ScanThread.
        connect(thread, &QThread::finished, this, &TForm1::ScanThreadTerminated);
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        // Low priority keeps the window responsive while files are processed.
        thread->start(QThread::LowPriority);
    } catch (const std::exception& e) {
        ScanThread = nullptr;
        // Why processing does not run (the folder taken by another scan, the
        // record of printed files unusable) is for the operator to mend.
        const QString why = QString::fromUtf8(e.what());
        ShowToast(QString(), QStringLiteral("Printare oprita"), why, 2, 5000);
        // A record found damaged is told in its own line, as the scan tells
        // the damage it finds.
        const bool damaged = dynamic_cast<const TFolderScanThread::RecordDamaged*>(&e) != nullptr;
        AddLogLine(damaged ? why : QStringLiteral("Thread creation failed: ") + why, llError);
        // The controls are re-enabled by hand; Fisdriverstarted stays false and the caption still
        // reads stopped.
        ui->EditPath->setEnabled(true);
        ui->ButtonChangePath->setEnabled(true);
        ui->ButtonEditareConexiune->setEnabled(true);
        return;
    }
    Fisdriverstarted = true;
    UpdateStartStopButton();
}

// The folder is trimmed first and must be an existing directory. ScanFolderConflict returns a
// non-empty message when the folder is not allowed relative to the working directory. The setting
// is written only when it changed, and on success ErrorMessage is left as the empty conflict text.
bool TForm1::CheckScanFolder(QString& ErrorMessage) {
    const QString folder = ui->EditPath->text().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ErrorMessage = QStringLiteral("Folderul de scanat nu exista");
        return false;
    }
    ErrorMessage = TFolderScanThread::ScanFolderConflict(folder, QDir::currentPath());
    if (!ErrorMessage.isEmpty()) {
        return false;
    }
    if (Settings::instance().GetSettingValue(Settings::kScanFolder) != folder) {
        Settings::instance().SetSettingValue(Settings::kScanFolder, folder);
    }
    return true;
}

// A manual stop sets DriverStoppedManualy, so ScanThreadTerminated does not schedule a restart.
void TForm1::StartStopClicked() {
    if (DriverStarted()) {
        DriverStoppedManualy = true;
        TerminateScanThread(ToDoNothing);
    } else {
        SetDriverStarted(true);
    }
}

void TForm1::TerminateScanThread(TToDoAfterDriverStop ToDoAtEnd) {
    if (!ScanThread) {
        return;
    }
    DriverStoppedManualy = true;
    FToDoAfterDriverStop = ToDoAtEnd;
    ScanThread->requestInterruption();
}

// Runs on the window's thread after the scan thread has finished.
void TForm1::ScanThreadTerminated() {
    SetDriverStarted(false);
    if (FToDoAfterDriverStop == ToDoNothing && !DriverStoppedManualy) {
        // The thread ended on its own (its loop crashed): start again a little
        // later, without freezing the window meanwhile.
        QTimer::singleShot(kRestartDelayMs, this, [this] {
            // Checked again when the timer fires, because the operator may have started or stopped
            // processing during the delay.
            if (!DriverStarted() && !DriverStoppedManualy) {
                StartStopClicked();
            }
        });
    } else if (FToDoAfterDriverStop == ToDoAutoDetect) {
        ShowConnectionPage();
    } else if (FToDoAfterDriverStop == ToDoApplicationExit) {
        ExitApplication();
    }
}

// A picked folder is checked for conflicts before it is saved; a rejected folder leaves both the
// setting and EditPath unchanged.
void TForm1::ChangeScanFolder() {
    QString folder;
    if (FolderPicker::PickFolder(QStringLiteral("Alegeți Folderul de unde se citesc fișierele:"),
                                 folder,
                                 Settings::instance().GetSettingValue(Settings::kScanFolder))) {
        const QString conflict = TFolderScanThread::ScanFolderConflict(folder, QDir::currentPath());
        if (!conflict.isEmpty()) {
            ShowToast(QString(), QStringLiteral("Folder de scanat nepermis"), conflict, 2, 5000);
            return;
        }
        Settings::instance().SetSettingValue(Settings::kScanFolder, folder);
        ui->EditPath->setText(folder);
    }
}

void TForm1::UpdateStartStopButton() {
    // Qt breaks a caption at LF; the CR of the system's CR LF would show.
    if (Fisdriverstarted) {
        TS::HighlightButton(ui->ButtonStartStopDriver, DesignConstants::ColorAccent);
        ui->ButtonStartStopDriver->setText(QStringLiteral("Printare este pornită\nStop procesare"));
    } else {
        TS::HighlightButton(ui->ButtonStartStopDriver, DesignConstants::ColorAlert);
        ui->ButtonStartStopDriver->setText(
            QStringLiteral("Printare este oprită! \nStart procesare"));
    }
}

// ---- Connection -------------------------------------------------------------

void TForm1::LoadSettingsIntoUi() {
    // If the saved speed is not among the listed baud rates, findText gives -1 and no speed is
    // selected. TestSaveAndApplyInterfaceCommSettings then asks for one.
    Settings& settings = Settings::instance();
    ui->EditPath->setText(settings.GetSettingValue(Settings::kScanFolder));
    ui->ComboComSpeeds->clear();
    ui->ComboComSpeeds->addItems(ComHelpers::ListBaudRates());
    ui->ComboComSpeeds->setCurrentIndex(
        ui->ComboComSpeeds->findText(settings.GetSettingValue(Settings::kSerialComSpeed)));
    FillComPortList();
}

// The entries are kept because CurrentComPort maps the shown label back to its port. Each item
// shows entry.label and stores entry.port as data.
void TForm1::FillComPortList() {
    FComPortEntries = ComHelpers::ListComPortEntries();
    ui->ComboComPorts->clear();
    for (const ComPortEntry& entry : FComPortEntries) {
        ui->ComboComPorts->addItem(entry.label, entry.port);
    }
    SelectComPort(Settings::instance().GetSettingValue(Settings::kSerialComPort));
}

// With no saved port and exactly one detected device, that device is chosen: a device listed under
// two names counts once. With two or more, nothing is selected and the edit text stays empty.
void TForm1::SelectComPort(const QString& port) {
    QComboBox* combo = ui->ComboComPorts;
    int index = combo->findData(port);
    if (index < 0 && port.isEmpty()) {
        // One device, listed perhaps under two names: take it.
        const QStringList devices = ComHelpers::DetectionPorts(FComPortEntries, QString());
        if (devices.size() == 1) {
            index = combo->findData(devices.first());
        }
    }
    combo->setCurrentIndex(index);
    if (index < 0) {
        // A path the system does not list (a pseudo-terminal, a link of the
        // operator's) stays as typed.
        combo->setEditText(port);
    }
}

// Maps the combo's text, a listed label or a typed path, back to a port.
QString TForm1::CurrentComPort() const {
    return ComHelpers::PortForText(FComPortEntries, ui->ComboComPorts->currentText());
}

// Lists the ports afresh on each call, so the auto-detect dialog sees devices plugged in after
// startup.
QStringList TForm1::DetectionPorts() const {
    return ComHelpers::DetectionPorts(ComHelpers::ListComPortEntries(), CurrentComPort());
}

// A non-empty result names a port that has just been removed from the settings.
void TForm1::ForgetAnotherRunsEmulatorPort(const QString& runPort) {
    try {
        const QString port = RunEmulatorPort::ForgetAnotherRunsPort(Settings::instance(), runPort);
        if (!port.isEmpty()) {
            AddLogLine(
                QStringLiteral("Portul %1 a fost al emulatorului unei rulări scripts/run "
                               "încheiate: nu se deschide, acum poate fi terminalul altui "
                               "program. A fost scos din setări; alegeți portul casei de marcat "
                               "în „Editare conexiune”.")
                    .arg(port),
                llWarning);
        }
    } catch (const std::exception& e) {
        // The port is forgotten in memory all the same: nothing opens it.
        AddLogLine(QString::fromUtf8(e.what()), llError);
    }
}

// The password is set first; because of the short-circuit, the connection is not set if that
// fails. On success the button reads, for example, "Editare conexiune\n/dev/ttyUSB0:115200". The
// status timer starts only on this path.
void TForm1::ApplyConnectionSettings() {
    Settings& settings = Settings::instance();
    const QString port = settings.GetSettingValue(Settings::kSerialComPort);
    const QString speed = settings.GetSettingValue(Settings::kSerialComSpeed);
    QString error;
    bool ok = false;
    try {
        ok = TKastraCashRegister::SetOperatorPassword(
                 settings.GetSettingValue(Settings::kOperatorPassword), error) &&
             TKastraCashRegister::SetConnection(port, speed, error);
    } catch (const std::exception& e) {
        // A speed in settings.ini that is no number.
        error = QString::fromUtf8(e.what());
        ok = false;
    }
    if (!ok) {
        ShowDeviceError(error);
        return;
    }
    ui->ButtonEditareConexiune->setText(QStringLiteral("Editare conexiune\n") + port +
                                        QLatin1Char(':') + speed);
    ui->MainTabControl->setCurrentWidget(ui->TabMain);
    ShowStatusOk();
    TimerRefreshStatus->start();
    PresentBasicInfo();
}

// Order: validate the choices, test the link, store the port and speed, clear the old password,
// then apply. Applying with an empty password lets PresentBasicInfo save the one the device
// reports. An exception from the test counts as a failure, and nothing is saved.
void TForm1::TestSaveAndApplyInterfaceCommSettings() {
    const QString port = CurrentComPort();
    if (port.isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Selectari un port com"));
        return;
    }
    if (ui->ComboComSpeeds->currentIndex() < 0) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Selectari o viteza de comunicare"));
        return;
    }
    const QString speed = ui->ComboComSpeeds->currentText();
    QString error;
    bool ok = false;
    try {
        ok = TKastraCashRegister::TestConnectionFastFull(port, speed, error);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    if (!ok) {
        QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    Settings& settings = Settings::instance();
    RunEmulatorPort::StoreChosenPort(settings, port, speed);
    // A new connection forgets the password known for the old one.
    settings.SetSettingValue(Settings::kOperatorPassword, QString());
    ApplyConnectionSettings();
    ui->Button1->show();
    ui->MainMenuListBox->show();
}

void TForm1::ShowConnectionPage() {
    ui->MainTabControl->setCurrentWidget(ui->TabConfigureConnection);
}

// A result of 0 or below means the dialog was cancelled. The detected port and speed then go
// through the same test-and-save path as a manual choice.
void TForm1::ShowAutoDetect() {
    if (FAutoDetect->exec() <= 0) {
        return;
    }
    FillComPortList();
    SelectComPort(FAutoDetect->DetectedComPort());
    ui->ComboComSpeeds->setCurrentIndex(
        ui->ComboComSpeeds->findText(FAutoDetect->DetectedComSpeed()));
    TestSaveAndApplyInterfaceCommSettings();
}

// Rows 0 to 3 pick the main, reports, settings and register-settings pages; other rows only close
// the menu. Reapplying the report modes on row 1 brings the buttons and tabs in line with the
// stored state.
void TForm1::Navigate(int row) {
    if (!Settings::instance().SettingsConfigured()) {
        ShowConnectionPage();
        return;
    }
    switch (row) {
        case 0:
            ui->MainTabControl->setCurrentWidget(ui->TabMain);
            break;
        case 1:
            SetReportsRangeType(FReportsRangeType);
            SetReportType(FReportType);
            ui->MainTabControl->setCurrentWidget(ui->TabReports);
            break;
        case 2:
            ui->MainTabControl->setCurrentWidget(ui->TabSettings);
            break;
        case 3:
            ui->MainTabControl->setCurrentWidget(ui->TabCashRegisterSettings);
            break;
        default:
            break;
    }
    ui->MainMultiView->hide();
}

void TForm1::ShowCashDialog(int operation) {
    FNumericInput->SetOperationKind(static_cast<TCashOperation>(operation));
    FNumericInput->exec();
}

void TForm1::ShowTutorial() {
    FTutorial->exec();
}

// ---- Window handling --------------------------------------------------------

void TForm1::ExitApplication() {
    TimerRefreshStatus->stop();
    QCoreApplication::quit();
}

// The title bar's close button sends the window to the tray, whereas a close event ends the whole
// application.
void TForm1::closeEvent(QCloseEvent* event) {
    event->accept();
    ExitApplication();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    TS::ApplyDropShadow(this);
    UpdateStartStopButton();
    // Every show, a restore from the tray included, asks for a newer version.
    FUpdatePanel->CheckForNewVersion();
}

// The overlay sits outside the layout, so it is resized by hand to cover the window.
void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ui->BusyRect->setGeometry(rect());
}

// Only a mouse press marks the Z range as the operator's own; reaching the edits with the keyboard
// does not. Events are never consumed.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == ui->StartZEdit || watched == ui->StopZEdit) &&
        event->type() == QEvent::MouseButtonPress) {
        FZIntervalInterfaceChangedByUser = true;
    }
    if (watched == ui->LabelSerialNumber && event->type() == QEvent::MouseButtonDblClick) {
        if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            clipboard->setText(ui->LabelSerialNumber->text());
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Edit mode enables the five VAT edits and turns the button into "save".
void TForm1::SetVatEditMode(bool value) {
    for (QLineEdit* edit :
         {ui->VAT_A_Edit, ui->VAT_B_Edit, ui->VAT_C_Edit, ui->VAT_D_Edit, ui->VAT_E_Edit}) {
        edit->setEnabled(value);
    }
    ui->ButtonEditVAT->setText(value ? QStringLiteral("Salvează modificări")
                                     : QStringLiteral("Modifică cote TVA"));
    FVatEditMode = value;
}

// ---- Status, log and quick operations ---------------------------------------

void TForm1::ShowStatusOk() {
    // Leaving the error state triggers one read of basic information. PresentBasicInfo calls back
    // here with the flag already cleared, so there is no loop.
    if (FWeAreInError) {
        FWeAreInError = false;
        PresentBasicInfo();
    }
    ui->TabStatus->setCurrentWidget(ui->TabComActiva);
}

// The error page follows the transformed text, choosing REG OPER, paper or cable help.
void TForm1::ShowDeviceError(const QString& Text) {
    const QString text = StatusPresenter::DeviceErrorText(Text);
    FWeAreInError = true;
    ui->CommErrorMessageLabel->setText(text);
    ui->TabStatus->setCurrentWidget(ui->TabComEroare);
    switch (StatusPresenter::ErrorPageFor(text)) {
        case StatusPresenter::ErrorPage::RegOper:
            ui->TabErrorType->setCurrentWidget(ui->TbErrRegOp);
            break;
        case StatusPresenter::ErrorPage::Paper:
            ui->TabErrorType->setCurrentWidget(ui->TbErrPaper);
            break;
        case StatusPresenter::ErrorPage::Cable:
            ui->TabErrorType->setCurrentWidget(ui->TbCable);
            break;
    }
}

void TForm1::PresentBasicInfo() {
    QString error;
    bool ok = false;
    {
        // The lock is scoped to the refresh alone. The device is read on the UI thread, which
        // waits for any scan or operation that holds the lock.
        QMutexLocker locker(&DeviceLock::instance());
        ok = TKastraCashRegister::RefreshBasicInfo(error);
    }
    if (!ok) {
        ShowDeviceError(error);
        return;
    }
    ui->Label3->setText(TKastraCashRegister::CachedDeviceVersion());
    ui->LabelSerialNumber->setText(TKastraCashRegister::GetSerialNumber());
    ui->Label7->setText(TKastraCashRegister::CachedFiscalCode());
    ui->Label9->setText(TKastraCashRegister::CachedHeaderLine());
    const QString password = TKastraCashRegister::CachedOperatorPassword();
    // A blank password is never saved, and an unchanged one is not rewritten.
    if (!password.trimmed().isEmpty() &&
        password != Settings::instance().GetSettingValue(Settings::kOperatorPassword)) {
        Settings::instance().SetSettingValue(Settings::kOperatorPassword, password);
    }
    ShowStatusOk();
    RefreshAndPresentStatus();
}

void TForm1::RefreshAndPresentStatus() {
    // The flag is set before the task starts and cleared at the end of every branch of the
    // callback.
    if (FStatusRefreshRunning) {
        return;
    }
    FStatusRefreshRunning = true;
    ui->LabelStatusErrors->setWordWrap(true);
    BackgroundTask::Run<StatusAnswer>(
        this,
        [] {
            StatusAnswer answer;
            QMutexLocker locker(&DeviceLock::instance());
            answer.ok = TKastraCashRegister::ReadStatusLists(answer.lists, answer.error);
            return answer;
        },
        [this](const StatusAnswer& answer) {
            if (answer.ok) {
                const QString text = StatusPresenter::BuildStatusText(answer.lists);
                ShowStatusOk();
                if (!text.isEmpty()) {
                    ui->LabelStatusErrors->setText(text);
                    ui->Rectangle11->show();
                } else {
                    ui->Rectangle11->hide();
                }
                SetPrinterIsBusy(false);
            } else if (StatusPresenter::IsBusyAnswer(answer.error)) {
                ShowStatusOk();
                SetPrinterIsBusy(true);
            } else {
                ShowDeviceError(StatusPresenter::StatusReadErrorText(answer.error));
                SetPrinterIsBusy(false);
            }
            FStatusRefreshRunning = false;
        });
}

void TForm1::SetPrinterIsBusy(bool busy) {
    ui->LabelCommStatus->setText(busy ? QStringLiteral("Imprimanta proceseaza ... ") : QString());
}

void TForm1::ShowBusyRectangle(const QString& BusyText) {
    ui->BusyLabel->setText(BusyText);
    // The geometry is set again because the overlay sits outside the layout. raise puts it above
    // its siblings.
    ui->BusyRect->setGeometry(rect());
    ui->BusyRect->raise();
    ui->BusyRect->show();
    // The report is read on this thread; let the overlay paint first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::HideBusyRectangle() {
    ui->BusyRect->hide();
}

// Each log line is a row widget. Stamp and level are placed by hand, and the message sits in a
// layout whose left margin skips those two columns.
void TForm1::AddLogLine(const QString& Text, TLogLevel Level) {
    QListWidget* list = ui->ListBoxMainLog;
    auto* row = new QWidget;
    auto* stamp = new QLabel(LogLineFormat::Stamp(QTime::currentTime()), row);
    auto* level = new QLabel(LogLineFormat::LevelText(Level), row);
    auto* message = new QLabel(Text, row);
    stamp->setObjectName(QStringLiteral("LogStamp"));
    level->setObjectName(QStringLiteral("LogLevel"));
    message->setObjectName(QStringLiteral("LogText"));
    message->setWordWrap(true);
    message->setTextFormat(Qt::PlainText);
    stamp->setStyleSheet(
        QStringLiteral("font-size: 11px; color: %1;").arg(colour(LogLineFormat::kStampColor)));
    level->setStyleSheet(QStringLiteral("font-size: 11px; font-weight: bold; color: %1;")
                             .arg(colour(LogLineFormat::LevelColor(Level))));
    message->setStyleSheet(
        QStringLiteral("font-size: 11px; color: %1;").arg(colour(LogLineFormat::kTextColor)));

    // The columns are as wide as their widest text in the font in use, never
    // narrower than the classic 60 and 35 px: a fixed width cut "Eroare"
    // with the platform's default font. All rows get the same columns.
    const auto widest = [](QLabel* label, const QStringList& texts) {
        label->ensurePolished();
        int width = 0;
        for (const QString& text : texts) {
            width = qMax(width, label->fontMetrics().horizontalAdvance(text));
        }
        return width;
    };
    // Worked example with the minimums: stampWidth 60 and levelWidth 35 give levelLeft 5+60+5 = 70
    // and messageLeft 70+35+5 = 110. A 400 px viewport then leaves 400-110-5 = 285 px for the
    // message, never less than 40.
    const int stampWidth = qMax(60, widest(stamp, LogLineFormat::StampShapes()));
    const int levelLeft = 5 + stampWidth + 5;
    const int levelWidth = qMax(35, widest(level, LogLineFormat::LevelTexts()));
    const int messageLeft = levelLeft + levelWidth + 5;

    message->ensurePolished();
    const int width = qMax(40, list->viewport()->width() - messageLeft - 5);
    const QRect bounds =
        message->fontMetrics().boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, Text);
    // The 10 px cover the layout's 5 px top and bottom margins, and no row is lower than 24 px.
    // The item's width, 285+110+5 = 400, matches the viewport.
    const int height = qMax(24, bounds.height() + 10);
    stamp->setGeometry(5, 0, stampWidth, height);
    level->setGeometry(levelLeft, 0, levelWidth, height);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(messageLeft, 5, 5, 5);
    layout->addWidget(message);

    auto* item = new QListWidgetItem(list);
    item->setSizeHint(QSize(width + messageLeft + 5, height));
    list->setItemWidget(item, row);
    list->setCurrentItem(item);
    list->scrollToItem(item);
    // The oldest lines go first once the count exceeds kMaxLines.
    while (list->count() > LogLineFormat::kMaxLines) {
        delete list->takeItem(0);
    }
}

// FDestroying is checked both before starting and when the answer arrives. The button is held
// through a QPointer, so it is re-enabled only if it still exists. Inside the worker, the lock is
// held around Work and any exception becomes a failed result.
void TForm1::RunOpAsync(const QString& OpName, QAbstractButton* Btn, TSimpleOpWork Work) {
    if (FDestroying) {
        return;
    }
    if (Btn != nullptr) {
        Btn->setEnabled(false);
    }
    QPointer<QAbstractButton> button(Btn);
    BackgroundTask::Run<TSimpleOpResult>(
        this,
        [Work] {
            TSimpleOpResult r;
            QMutexLocker locker(&DeviceLock::instance());
            try {
                r = Work();
            } catch (const std::exception& e) {
                r.Success = false;
                r.ErrorMessage = QString::fromUtf8(e.what());
            }
            return r;
        },
        [this, button, OpName](const TSimpleOpResult& r) {
            if (FDestroying) {
                return;
            }
            if (button) {
                button->setEnabled(true);
            }
            DoSimpleOpDone(OpName, r);
        });
}

void TForm1::DoSimpleOpDone(const QString& OpName, const TSimpleOpResult& R) {
    // A one-shot handler is moved out and cleared before it is called, so it may install the next
    // one. While a handler is set, the default warning is skipped.
    if (FOnSimpleOpDone) {
        const TSimpleOpDoneEvent handler = std::move(FOnSimpleOpDone);
        FOnSimpleOpDone = nullptr;
        handler(this, OpName, R);
        return;
    }
    if (!R.Success) {
        // The message reads, for example, "Eroare :RaportZilnic Z: " followed by the device's
        // error.
        QMessageBox::warning(
            this, windowTitle(),
            QStringLiteral("Eroare :") + OpName + QStringLiteral(": ") + R.ErrorMessage);
    }
}

// ---- Reports page -----------------------------------------------------------

void TForm1::SetReportsRangeType(TReportRange value) {
    struct Mode {
        TReportRange range;
        QPushButton* button;
        QWidget* tab;
    };
    const Mode modes[] = {
        {TReportRange::DateRange, ui->ButonRaportDupaData, ui->TabReportsByDate},
        {TReportRange::ZRange, ui->ButonRaportDupaZ, ui->TabReportsByZNumber},
        {TReportRange::FiscalReceiptRange, ui->ButonRaportDupaBon, ui->TabReportsByBillNumber},
    };
    for (const Mode& mode : modes) {
        TS::HighlightButton(mode.button, mode.range == value ? DesignConstants::ColorAccent
                                                             : DesignConstants::ColorWhite);
        if (mode.range == value) {
            ui->TabControlReportRange->setCurrentWidget(mode.tab);
        }
    }
    const bool byBill = value == TReportRange::FiscalReceiptRange;
    ui->ButonRaportCoteTVA->setEnabled(!byBill);
    ui->ButonRaportIncasari->setEnabled(!byBill);
    if (value == TReportRange::DateRange) {
        ui->CheckBoxInclFiscale->setChecked(false);
    } else if (byBill) {
        SetReportType(TReportType::EJournal);
        ui->CheckBoxInclFiscale->setChecked(true);
    }
    FReportsRangeType = value;
}

// The e-journal shows the documents-included tab; the other two show the short/detailed tab.
void TForm1::SetReportType(TReportType value) {
    struct Mode {
        TReportType type;
        QPushButton* button;
    };
    const Mode modes[] = {
        {TReportType::PaymentMethods, ui->ButonRaportIncasari},
        {TReportType::VatRates, ui->ButonRaportCoteTVA},
        {TReportType::EJournal, ui->ButonRaportDocumente},
    };
    for (const Mode& mode : modes) {
        TS::HighlightButton(mode.button, mode.type == value ? DesignConstants::ColorAccent
                                                            : DesignConstants::ColorWhite);
    }
    // The payments report can only be printed.
    ui->ButonAfisareRaportInMemo->setEnabled(value != TReportType::PaymentMethods);
    ui->ButonPrintareRaport->setEnabled(true);
    ui->TabControlReportType->setCurrentWidget(
        value == TReportType::EJournal ? ui->TabDocumentsIncluded : ui->TabShortDetailed);
    FReportType = value;
}

void TForm1::PrefillZRange() {
    // Filled from the printer only until the operator first clicks a Z edit.
    if (!FZIntervalInterfaceChangedByUser) {
        PrefillRange(ui->StartZEdit, ui->StopZEdit, true,
                     QStringLiteral("Eroare obținere ultimul număr Z emis\n"));
    }
}

void TForm1::PrefillBonRange() {
    PrefillRange(ui->StartBonEdit, ui->StopBonEdit, false,
                 QStringLiteral("Eroare obtinere număr ultim bon fiscal\n"));
}

// Start and stop both get the same last number; a last Z of 57 puts "57" in both edits. If the
// printer cannot be read, both get "1" after the warning.
void TForm1::PrefillRange(QLineEdit* start, QLineEdit* stop, bool lastZ,
                          const QString& errorHeading) {
    qint64 receipt = 0;
    qint64 total = 0;
    qint64 z = 0;
    QString error;
    QString text = QStringLiteral("1");
    if (TKastraCashRegister::GetLastReceiptAndZNumber(receipt, total, z, error)) {
        text = FixedPoint::formatShortest(lastZ ? z : total);
    } else {
        QMessageBox::warning(this, windowTitle(), errorHeading + error);
    }
    start->setText(text);
    stop->setText(text);
}

// A raw snapshot of the reports page; all validation happens in ReportRequest::Build.
ReportInputs TForm1::ReportPageInputs(bool ShouldPrint) const {
    ReportInputs inputs;
    inputs.range = FReportsRangeType;
    inputs.type = FReportType;
    inputs.startZText = ui->StartZEdit->text();
    inputs.stopZText = ui->StopZEdit->text();
    inputs.startBonText = ui->StartBonEdit->text();
    inputs.stopBonText = ui->StopBonEdit->text();
    inputs.startDate = ui->DateEditReportStart->date();
    inputs.stopDate = ui->DateEditReportStop->date();
    inputs.detailed = ui->Switch1->isChecked();
    inputs.includeZ = ui->CheckBoxInclZ->isChecked();
    inputs.includeFiscal = ui->CheckBoxInclFiscale->isChecked();
    inputs.includeNonFiscal = ui->CheckBoxInclNeFiscale->isChecked();
    inputs.shouldPrint = ShouldPrint;
    return inputs;
}

bool TForm1::ExecuteInterfaceReport(bool ShouldPrint, QString& ErrorMessage) {
    const ReportInputs inputs = ReportPageInputs(ShouldPrint);
    // The payments report is refused for display before the memo is touched.
    if (inputs.type == TReportType::PaymentMethods && !ShouldPrint) {
        ErrorMessage = QStringLiteral("PaymentMethods report suports only printing.");
        return false;
    }
    // Cleared before building, so a failed attempt leaves the memo empty. The request then runs on
    // the calling thread.
    ui->Memo1->clear();
    ReportRequest request;
    if (!ReportRequest::Build(inputs, request, ErrorMessage)) {
        return false;
    }
    QString text;
    const bool ok = request.Execute(text, ErrorMessage);
    if (ok) {
        ui->Memo1->setPlainText(ReportRequest::MemoText(text));
    }
    return ok;
}
