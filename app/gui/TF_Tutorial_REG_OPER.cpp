#include "app/gui/TF_Tutorial_REG_OPER.h"

#include "app/core/Settings.h"
#include "app/gui/DesignConstants.h"
#include "app/gui/TS.h"
#include "app/gui/TitleBarDrag.h"
#include "ui_TF_Tutorial_REG_OPER.h"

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
    const QString password = settings_.GetSettingValue(Settings::kOperatorPassword);
    const bool known = password != Settings::kDefaultOperatorPassword;
    if (known) {
        ui_->LabelUltimaParolaCunoscuta->setText("ultima parola cunoscuta este \r\n" + password);
    }
    ui_->LabelUltimaParolaCunoscuta->setVisible(known);
}
