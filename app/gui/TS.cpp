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
    button->setStyleSheet(QStringLiteral("background-color: %1; color: %2;")
                              .arg(cssColour(colour), cssColour(TextColourOn(colour))));
}

QRgb TS::TextColourOn(QRgb colour) {
    return colour == DesignConstants::ColorAccent || colour == DesignConstants::ColorAlert
               ? DesignConstants::ColorWhite
               : DesignConstants::ColorBlack;
}
