/*
 * Exports Z reports to XML files. The operator picks a range by month, by date span or by Z
 * numbers, plus a target folder. StartButton_Click turns that choice into a Z range and a folder
 * through AnafExportRange, then starts a TAnafZExporter. The exporter's callbacks move the
 * progress bar and status text, and switch back to the start tab on error or completion. done
 * refuses to close while the exporter runs; otherwise it clears the library's IRP1 receiver before
 * closing.
 */
#include "app/gui/TF_XML_Export.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "app/core/KastraLibrary.h"
#include "app/core/Settings.h"
#include "app/core/TAnafZExporter.h"
#include "app/core/TKastraCashRegister.h"
#include "app/gui/DateEditHelpers.h"
#include "app/gui/DesignConstants.h"
#include "app/gui/FolderPicker.h"
#include "app/gui/TKeypadInput.h"
#include "app/gui/TS.h"
#include "app/gui/TitleBarDrag.h"
#include "ui_TF_XML_Export.h"

TF_XML_Export::TF_XML_Export(QWidget* parent)
    : QDialog(parent, Qt::FramelessWindowHint | Qt::Dialog),
      ui(std::make_unique<Ui::TF_XML_Export>()) {
    ui->setupUi(this);
    TitleBarDrag::Install(ui->TitleRectangle);
    ui->TabControl1->setCurrentWidget(ui->TabStartExport);
    TS::HighlightButton(ui->StartButton, DesignConstants::ColorAccent);
    TKeypadInput::WireButtonsIn(ui->KeyboardPanel);
    // Stop is enabled only while an export runs.
    ui->StopButton->setEnabled(false);

    connect(ui->ButonRaportDupaLuna, &QPushButton::clicked, this,
            [this] { SetReportsRangeType(TXMLRangeType::MonthRange); });
    connect(ui->ButonRaportDupaData, &QPushButton::clicked, this,
            [this] { SetReportsRangeType(TXMLRangeType::DateRange); });
    connect(ui->ButonRaportDupaZ, &QPushButton::clicked, this,
            [this] { SetReportsRangeType(TXMLRangeType::ZRange); });
    // No fallback is passed, so cancelling the folder dialog leaves the path unchanged.
    connect(ui->ButtonChangePath, &QPushButton::clicked, this, [this] {
        QString folder;
        if (FolderPicker::PickFolder(
                QStringLiteral("Alegeți Folderul unde vor fi salvate fișierele extrase:"), folder,
                ui->EditPath->text())) {
            ui->EditPath->setText(folder);
        }
    });
    connect(ui->StartButton, &QPushButton::clicked, this, &TF_XML_Export::StartButton_Click);
    // Only asks the exporter to stop; this handler does not reset the buttons itself.
    connect(ui->StopButton, &QPushButton::clicked, this, [this] {
        if (FExporter) {
            FExporter->Cancel();
        }
    });
    connect(ui->CloseApplicationButton, &QPushButton::clicked, this, [this] { done(-1); });
}

TF_XML_Export::~TF_XML_Export() = default;

void TF_XML_Export::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A remembered path that is no longer a directory is replaced by ExporturiXML under the
    // current working directory.
    const QString previous = Settings::instance().GetSettingValue(Settings::kPreviousXMLExportPath);
    ui->EditPath->setText(QFileInfo(previous).isDir()
                              ? previous
                              : QDir::current().filePath(QStringLiteral("ExporturiXML")));
    // Each show starts in month mode, with the previous month preselected in both the month fields
    // and the date fields.
    SetReportsRangeType(TXMLRangeType::MonthRange);
    TS::ApplyDropShadow(this);
    DateEditHelpers::SetPreviousMonthToEdits(ui->MonthEdit, ui->YearEdit);
    DateEditHelpers::SetPreviousMonthRange(ui->DateEditReportStart, ui->DateEditReportStop);
}

void TF_XML_Export::done(int result) {
    // A run still going would report into a hidden dialog and keep the
    // printer busy; the dialog stays until it ends (its close button is
    // hidden meanwhile, Escape lands here).
    if (FExporter && FExporter->IsRunning()) {
        // Ignored entirely while running, whatever the result, including Escape.
        return;
    }
    // The library's processing events have no receiver here.
    if (const auto library = KastraLibrary::instancePtr()) {
        try {
            library->IRP1(nullptr);
        } catch (const KastraLibraryError&) {
            // A library without the receipt side: nothing to switch off.
        }
    }
    QDialog::done(result);
}

void TF_XML_Export::SetReportsRangeType(TXMLRangeType value) {
    struct Mode {
        TXMLRangeType type;
        QPushButton* button;
        QWidget* tab;
        QWidget* focus;
    };
    // One row per range type; a type without a row here never gets its button highlighted, its tab
    // shown or its field focused.
    const Mode modes[] = {
        {TXMLRangeType::MonthRange, ui->ButonRaportDupaLuna, ui->TabReportsByMonth, ui->MonthEdit},
        {TXMLRangeType::DateRange, ui->ButonRaportDupaData, ui->TabReportsByDate,
         ui->DateEditReportStart},
        {TXMLRangeType::ZRange, ui->ButonRaportDupaZ, ui->TabReportsByZ, ui->EditStartZ},
    };
    for (const Mode& mode : modes) {
        const bool selected = mode.type == value;
        TS::HighlightButton(mode.button,
                            selected ? DesignConstants::ColorAccent : DesignConstants::ColorWhite);
        if (selected) {
            ui->TabControlReportRange->setCurrentWidget(mode.tab);
            mode.focus->setFocus();
        }
    }
    FReportsRangeType = value;
}

// The texts are passed unparsed; AnafExportRange checks them and reports any error.
AnafExportSelection TF_XML_Export::Selection() const {
    AnafExportSelection selection;
    selection.type = FReportsRangeType;
    selection.monthText = ui->MonthEdit->text();
    selection.yearText = ui->YearEdit->text();
    selection.startDate = ui->DateEditReportStart->date();
    selection.stopDate = ui->DateEditReportStop->date();
    selection.startZText = ui->EditStartZ->text();
    selection.stopZText = ui->EditStopZ->text();
    return selection;
}

void TF_XML_Export::StartButton_Click() {
    // Disabled at once so a second click during the checks does nothing; it is enabled again only
    // on failure or by ShowIdle.
    ui->StartButton->setEnabled(false);
    const AnafExportSelection selection = Selection();
    int startZ = 0;
    int stopZ = 0;
    QString error;
    QString folder;
    if (!AnafExportRange::GetZRangeUsingUISelection(selection, startZ, stopZ, error) ||
        !AnafExportRange::PrepareExportFolder(ui->EditPath->text(), selection, folder, error)) {
        ui->StartButton->setEnabled(true);
        QMessageBox::warning(this, windowTitle(), error);
        return;
    }
    // Only a path that passed the checks is remembered, trimmed, for the next show.
    Settings::instance().SetSettingValue(Settings::kPreviousXMLExportPath,
                                         ui->EditPath->text().trimmed());
    ui->StopButton->setEnabled(true);
    ui->StartButton->setEnabled(false);
    // Hidden while running; done also refuses to close meanwhile.
    ui->CloseApplicationButton->hide();
    WireExporter(folder, startZ, stopZ);
    FExporter->Start();
}

void TF_XML_Export::WireExporter(const QString& Folder, int StartZ, int StopZ) {
    // The previous exporter is destroyed before the new one is made, so two never exist at once.
    FExporter.reset();
    FExporter = std::make_unique<TAnafZExporter>(Folder, StartZ, StopZ, true);
    ui->TabControl1->setCurrentWidget(ui->TabExporting);
    // One step per Z of the inclusive range plus one more, e.g. Z 5..9 gives 6; at least 1 when
    // the range is inverted.
    ui->ProgressBar1->setMaximum(qMax(1, StopZ - StartZ + 2));
    ui->ProgressBar1->setValue(0);
    ui->LabelStatusExport->clear();
    FExporter->OnProgress = [this](const TAnafZExportProgress& p) {
        ui->ProgressBar1->setValue(p.Current);
        const QString count =
            QStringLiteral("( %1 din %2 )").arg(p.LastExtractedIndex).arg(p.Total);
        ui->LabelStatusExport->setText(
            p.IsCentralizator ? QStringLiteral("Se extrage raportul centralizator ") + count
                              : QStringLiteral("Se extrage Z nr. %1 ").arg(p.ZNumber) + count);
    };
    // An error for one Z shows a message and returns to the start tab, but the Start and Stop
    // buttons are reset only by OnCompleted.
    FExporter->OnError = [this](int z, const QString& message) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("Z %1 failed: %2").arg(z).arg(message));
        ui->TabControl1->setCurrentWidget(ui->TabStartExport);
    };
    // Every completion kind ends the same way, back in the idle state.
    FExporter->OnCompleted = [this](TAnafZExportCompletedKind) { ShowIdle(); };
}

void TF_XML_Export::ShowIdle() {
    ui->StartButton->setEnabled(true);
    ui->StopButton->setEnabled(false);
    ui->TabControl1->setCurrentWidget(ui->TabStartExport);
    ui->CloseApplicationButton->show();
}
