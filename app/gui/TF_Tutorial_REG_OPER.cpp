/*
 * Fills the REG OPER help dialog: four step texts, each beside a printer drawing, with the default
 * password put into step 2. On every show it also shows the stored operator password when that is
 * neither blank nor the default. The settings object is held by reference and read at each show,
 * so it must outlive the dialog.
 */
#include "app/gui/TF_Tutorial_REG_OPER.h"

#include "app/core/Settings.h"
#include "app/gui/DesignConstants.h"
#include "app/gui/PrinterPicture.h"
#include "app/gui/TS.h"
#include "app/gui/TitleBarDrag.h"
#include "ui_TF_Tutorial_REG_OPER.h"

namespace {

// Logical pixel height of every step drawing; each width follows its drawing's proportions.
constexpr int kPictureHeight = 110;

}  // namespace

TF_Tutorial_REG_OPER::TF_Tutorial_REG_OPER(Settings& settings, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      ui_(std::make_unique<Ui::TF_Tutorial_REG_OPER>()),
      settings_(settings) {
    ui_->setupUi(this);
    ui_->LabelStep1->setText(QStringLiteral(
        "Se apasa tasta [MODE] pana ecranul casei apare umatorul meniu cu\r\n[REG OPER] selectat"));
    ui_->LabelStep2->setText(
        QStringLiteral("Se introduce parola operatorului 1 (parola implicita a casei este %1)")
            .arg(Settings::kDefaultOperatorPassword));
    ui_->LabelStep3->setText(QStringLiteral("Sunteti in modul REG OPER daca pe casa apare 0.00"));
    ui_->LabelStep4->setText(QStringLiteral("Se confirma cu tasta [TOTAL]"));
    // The printer's display and keys at each step.
    PrinterPicture::Show(ui_->ImageStep1, QStringLiteral("tutorial_mode.svg"), kPictureHeight);
    PrinterPicture::Show(ui_->ImageStep2, QStringLiteral("tutorial_password.svg"), kPictureHeight);
    PrinterPicture::Show(ui_->ImageStep3, QStringLiteral("tutorial_ready.svg"), kPictureHeight);
    PrinterPicture::Show(ui_->ImageStep4, QStringLiteral("tutorial_total.svg"), kPictureHeight);
    // The frame border takes the design line colour as #rrggbb text from QColor::name.
    const QColor line = QColor::fromRgba(DesignConstants::ColorLine);
    ui_->Rectangle1->setStyleSheet(
        QStringLiteral("#Rectangle1 { border: 1px solid %1; }").arg(line.name()));
    TitleBarDrag::Install(ui_->TitleRectangle);
    connect(ui_->ButtonClose, &QPushButton::clicked, this, &QDialog::reject);
}

TF_Tutorial_REG_OPER::~TF_Tutorial_REG_OPER() = default;

void TF_Tutorial_REG_OPER::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    TS::ApplyDropShadow(this);
    // Read at each show, so a password stored since the previous show appears.
    const QString password = settings_.GetSettingValue(Settings::kOperatorPassword);
    // A new connection stores an empty password: there is nothing to show.
    const bool known =
        !password.trimmed().isEmpty() && password != Settings::kDefaultOperatorPassword;
    if (known) {
        ui_->LabelUltimaParolaCunoscuta->setText("ultima parola cunoscuta este \r\n" + password);
    }
    // Hidden otherwise, so text from an earlier show with a known password does not linger.
    ui_->LabelUltimaParolaCunoscuta->setVisible(known);
}
