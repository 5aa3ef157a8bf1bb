#include "app/gui/TS.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QWidget>

#include "app/gui/DesignConstants.h"

namespace {

QString cssColour(QRgb colour) {
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(qRed(colour))
        .arg(qGreen(colour))
        .arg(qBlue(colour))
        .arg(qAlpha(colour));
}

}  // namespace

// Q_INIT_RESOURCE declares its function in the enclosing namespace: keep it
// at global scope.
static void initStyleResource() {
    Q_INIT_RESOURCE(OrvelStyle);
}

void TS::ApplyStyleBook(QApplication& app) {
    initStyleResource();
    QFile sheet(QStringLiteral(":/orvel/style.qss"));
    if (sheet.open(QIODevice::ReadOnly)) {
        app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
    }
}

void TS::ApplyDropShadow(QWidget* form) {
    if (form == nullptr || !form->isWindow() || form->windowHandle() == nullptr) {
        return;
    }
    // Changing window flags re-creates (and hides) the window; only do it when
    // the shadow was switched off.
    if (form->windowFlags().testFlag(Qt::NoDropShadowWindowHint)) {
        const bool visible = form->isVisible();
        form->setWindowFlag(Qt::NoDropShadowWindowHint, false);
        if (visible) {
            form->show();
        }
    }
}

void TS::HighlightButton(QAbstractButton* button, QRgb colour) {
    if (button == nullptr) {
        return;
    }
    if (const auto* push = qobject_cast<QPushButton*>(button); push != nullptr && push->isFlat()) {
        return;
    }
    // The fill would otherwise stay in every state: a disabled accent button
    // must not look pressable.
    button->setStyleSheet(
        QStringLiteral("QAbstractButton { background-color: %1; color: %2; }"
                       " QAbstractButton:disabled { background-color: %3; color: %4; }")
            .arg(cssColour(colour), cssColour(TextColourOn(colour)),
                 cssColour(DesignConstants::ColorDisabledFill),
                 cssColour(DesignConstants::ColorDisabledText)));
}

QRgb TS::TextColourOn(QRgb colour) {
    return colour == DesignConstants::ColorAccent || colour == DesignConstants::ColorAlert
               ? DesignConstants::ColorWhite
               : DesignConstants::ColorBlack;
}
