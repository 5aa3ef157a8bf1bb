/*
 * Runs a ThreadDetectFiscalDevice over the port list and the baud rates, and mirrors its progress
 * in a grid and a progress bar. SetDetectionRunning starts the thread or asks it to stop. The
 * thread's finished signal calls DetectionEnded, which clears the pointer and resets the controls.
 * It then closes the dialog with 1 when the printer was found, or with -1 when a close was asked
 * during the run. done defers every close while a thread runs by setting FCloseRequested and
 * interrupting it.
 */
#include "app/gui/TF_Auto_Detect.h"

#include <QHeaderView>

#include "app/core/ComHelpers.h"
#include "app/gui/TS.h"
#include "app/gui/TitleBarDrag.h"
#include "ui_TF_Auto_Detect.h"

TF_Auto_Detect::TF_Auto_Detect(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      ui(std::make_unique<Ui::TF_Auto_Detect>()),
      FPorts(&ComHelpers::ListComPorts),
      FProbe(ThreadDetectFiscalDevice::cashRegisterProbe()) {
    ui->setupUi(this);
    TitleBarDrag::Install(ui->TitleRectangle);
    ui->GridDetect->setHorizontalHeaderLabels(
        {QStringLiteral("Port COM"), QStringLiteral("Viteza"), QStringLiteral("Status")});
    ui->GridDetect->horizontalHeader()->setStretchLastSection(true);
    ui->GridDetect->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->GridDetect->setSelectionBehavior(QAbstractItemView::SelectRows);
    // The library's error texts are longer than the status column: they wrap
    // and each row grows to its text, also when the column's width changes.
    ui->GridDetect->setWordWrap(true);
    ui->GridDetect->setTextElideMode(Qt::ElideNone);
    // Row heights follow the status column's width, so wrapped texts stay fully visible.
    connect(ui->GridDetect->horizontalHeader(), &QHeaderView::sectionResized, ui->GridDetect,
            &QTableView::resizeRowsToContents);
    ui->ProgressBar1->hide();
    connect(ui->Start_StopButton, &QPushButton::clicked, this,
            &TF_Auto_Detect::Start_StopButtonClick);
    connect(ui->CloseApplicationButton, &QPushButton::clicked, this,
            &TF_Auto_Detect::CloseApplicationButtonClick);
}

TF_Auto_Detect::~TF_Auto_Detect() {
    if (FDetectionThread) {
        // The attempt in progress ends within the library's time-outs.
        disconnect(FDetectionThread, nullptr, this, nullptr);
        FDetectionThread->requestInterruption();
        FDetectionThread->wait();
    }
}

void TF_Auto_Detect::SetCandidates(std::function<QStringList()> ports,
                                   ThreadDetectFiscalDevice::Probe probe) {
    FPorts = std::move(ports);
    FProbe = std::move(probe);
}

void TF_Auto_Detect::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    TS::ApplyDropShadow(this);
    // A show while a run is going keeps its rows and leaves the run alone.
    if (!DetectionRunning()) {
        ui->GridDetect->setRowCount(0);
        SetDetectionRunning(true);
    }
}

void TF_Auto_Detect::SetDetectionRunning(bool value) {
    if (!value) {
        // With a thread, stopping only asks it to end; the caption and bar are reset when
        // DetectionEnded calls here again after clearing the pointer.
        if (FDetectionThread) {
            FDetectionThread->requestInterruption();
            return;
        }
        ui->Start_StopButton->setText(kStartCaption);
        ui->ProgressBar1->hide();
        return;
    }
    if (FDetectionThread) {
        return;
    }
    FCloseRequested = false;
    FDetectedComPort.clear();
    FDetectedComSpeed.clear();
    FLastShownComPort.clear();
    ui->GridDetect->setRowCount(0);
    ui->Start_StopButton->setText(kStopCaption);
    ui->ProgressBar1->setValue(0);
    ui->ProgressBar1->show();
    // The port list is asked for at each start, so ports that appeared since the dialog opened are
    // tried.
    auto* thread = new ThreadDetectFiscalDevice(FPorts(), ComHelpers::ListBaudRates(), FProbe);
    FDetectionThread = thread;
    connect(thread, &ThreadDetectFiscalDevice::progressStarted, this,
            [this](int maximum) { ui->ProgressBar1->setRange(0, qMax(1, maximum)); });
    connect(thread, &ThreadDetectFiscalDevice::progress, this, &TF_Auto_Detect::UpdateStatus);
    connect(thread, &QThread::finished, this, &TF_Auto_Detect::DetectionEnded);
    // The thread deletes itself after finishing; the QPointer does not keep it alive and turns
    // null once it is gone.
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

void TF_Auto_Detect::UpdateStatus(const QString& NewCom, const QString& NewSpeed,
                                  const QString& NewsStatus, int ProgressValue) {
    ui->ProgressBar1->setValue(ProgressValue);
    QTableWidget* grid = ui->GridDetect;
    // Reports for the same port overwrite one row, each speed replacing the last, while a new port
    // adds a row; the first report always adds one.
    if (NewCom != FLastShownComPort || grid->rowCount() == 0) {
        grid->insertRow(grid->rowCount());
    }
    const int row = grid->rowCount() - 1;
    grid->setItem(row, 0, new QTableWidgetItem(NewCom));
    grid->setItem(row, 1, new QTableWidgetItem(NewSpeed));
    auto* status = new QTableWidgetItem(NewsStatus);
    status->setToolTip(NewsStatus);
    grid->setItem(row, 2, status);
    grid->resizeRowToContents(row);
    grid->selectRow(row);
    FLastShownComPort = NewCom;
}

void TF_Auto_Detect::DoFound(const QString& NewCom, const QString& NewSpeed) {
    FDetectedComPort = NewCom;
    FDetectedComSpeed = NewSpeed;
    QDialog::done(1);
}

void TF_Auto_Detect::DetectionEnded() {
    // The pointer is cleared before SetDetectionRunning(false) so that call resets the controls
    // instead of interrupting again; the local still reaches the thread, whose deleteLater has not
    // yet run.
    ThreadDetectFiscalDevice* thread = FDetectionThread;
    FDetectionThread = nullptr;
    SetDetectionRunning(false);
    if (thread != nullptr && thread->Found()) {
        DoFound(thread->CurrentCom(), thread->CurrentSpeed());
        return;
    }
    // A close asked during the run is carried out now; done passes straight through because no
    // thread remains.
    if (FCloseRequested) {
        QDialog::done(-1);
    }
}

void TF_Auto_Detect::Start_StopButtonClick() {
    SetDetectionRunning(!DetectionRunning());
}

void TF_Auto_Detect::CloseApplicationButtonClick() {
    // Goes through the overridden done, so a running search is stopped before the dialog closes.
    done(-1);
}

void TF_Auto_Detect::done(int result) {
    // The thread talks to the printer; the dialog closes once it has stopped.
    if (DetectionRunning()) {
        FCloseRequested = true;
        FDetectionThread->requestInterruption();
        return;
    }
    QDialog::done(result);
}
