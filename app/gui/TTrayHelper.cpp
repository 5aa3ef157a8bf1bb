/*
 * Keeps a form reachable from the system tray. Install creates a restore listener, a tray icon
 * with a Restore/Exit menu and a polling timer, each only once; repeated calls reuse them and just
 * update the form, icon and tip. ToTray hides the form only while a notification area exists and
 * otherwise minimises it, while FromTray, reached from the icon, the menu or a listener request,
 * brings it back. CheckTray tracks availability through the probe, both on the timer and from
 * ToTray. Uninstall, also run by the destructor, removes the icon, menu and listener and forgets
 * the form.
 */
#include "app/gui/TTrayHelper.h"

#include <QApplication>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include <utility>

TTrayHelper::TTrayHelper(QObject* owner, QString restoreServer, TrayProbe trayProbe)
    : QObject(owner),
      restoreServer_(std::move(restoreServer)),
      trayProbe_(trayProbe ? std::move(trayProbe) : &QSystemTrayIcon::isSystemTrayAvailable) {}

TTrayHelper::~TTrayHelper() {
    Uninstall();
}

void TTrayHelper::Install(QWidget* form, const QString& tip, const QIcon& icon) {
    form_ = form;
    tip_ = tip;
    icon_ = icon;
    if (listener_ == nullptr) {
        listener_ = new RestoreListener(restoreServer_, this);
        connect(listener_, &RestoreListener::restoreRequested, this, &TTrayHelper::FromTray);
        listener_->listen();
    }
    if (tray_ == nullptr) {
        // The menu has no parent because QSystemTrayIcon does not take ownership of its context
        // menu, so Uninstall deletes it explicitly.
        menu_ = new QMenu();
        connect(menu_->addAction(QStringLiteral("Restore")), &QAction::triggered, this,
                &TTrayHelper::FromTray);
        menu_->addSeparator();
        connect(menu_->addAction(QStringLiteral("Exit")), &QAction::triggered, this,
                &TTrayHelper::exitRequested);
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_);
        connect(
            tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Context-menu and middle clicks are ignored here; only a single or double click
                // restores the form.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) {
                    FromTray();
                }
            });
    }
    tray_->setIcon(effectiveIcon());
    tray_->setToolTip(effectiveTip());
    tray_->show();
    // The state is recorded here without emitting, so the signal only fires from CheckTray on a
    // real change.
    trayAvailable_ = trayProbe_();
    if (trayWatch_ == nullptr) {
        // No signal tells that a notification area came or went.
        trayWatch_ = new QTimer(this);
        trayWatch_->setInterval(kTrayWatchMs);
        connect(trayWatch_, &QTimer::timeout, this, &TTrayHelper::CheckTray);
    }
    trayWatch_->start();
}

void TTrayHelper::Uninstall() {
    if (trayWatch_ != nullptr) {
        trayWatch_->stop();
    }
    if (tray_ != nullptr) {
        tray_->hide();
        delete tray_;
        tray_ = nullptr;
        delete menu_;
        menu_ = nullptr;
    }
    if (listener_ != nullptr) {
        delete listener_;
        listener_ = nullptr;
    }
    // With the form cleared, ToTray and FromTray do nothing until Install runs again, and Exit
    // quits the application directly.
    form_ = nullptr;
    inTray_ = false;
}

void TTrayHelper::ToTray() {
    if (form_ == nullptr) {
        return;
    }
    // Probing first avoids hiding the form into a notification area that went away since the last
    // poll.
    CheckTray();
    if (!trayAvailable_) {
        // Hidden, it could not be brought back.
        form_->showMinimized();
        return;
    }
    inTray_ = true;
    form_->hide();
    if (tray_ != nullptr) {
        tray_->show();
    }
}

void TTrayHelper::FromTray() {
    if (form_ == nullptr) {
        return;
    }
    inTray_ = false;
    // Only the minimised bit is cleared, so other states such as maximised are kept.
    form_->setWindowState(form_->windowState() & ~Qt::WindowMinimized);
    if (form_->isHidden()) {
        // A window minimised once keeps asking the window manager to map it
        // minimised (its initial-state hint) until its state is set anew.
        form_->setWindowState(Qt::WindowMinimized);
        form_->setWindowState(Qt::WindowNoState);
    }
    form_->showNormal();
    form_->raise();
    form_->activateWindow();
}

void TTrayHelper::SetTooltip(const QString& tip) {
    tip_ = tip;
    if (tray_ != nullptr) {
        tray_->setToolTip(effectiveTip());
    }
}

void TTrayHelper::SetIcon(const QIcon& icon) {
    icon_ = icon;
    if (tray_ != nullptr) {
        tray_->setIcon(effectiveIcon());
    }
}

void TTrayHelper::ShowBalloon(const QString& title, const QString& text) {
    if (tray_ != nullptr) {
        tray_->showMessage(title.left(kMaxBalloonTitleLength), text.left(kMaxBalloonTextLength));
    }
}

void TTrayHelper::CheckTray() {
    const bool available = trayProbe_();
    // A steady state does nothing, so polling only acts and signals on a change.
    if (available == trayAvailable_) {
        return;
    }
    trayAvailable_ = available;
    if (available) {
        // A notification area that came up after the icon was shown gets it
        // anew, as after a restart of the desktop's panel.
        if (tray_ != nullptr) {
            tray_->hide();
            tray_->show();
        }
    } else if (inTray_ && form_ != nullptr) {
        // The form's only way back went away with the notification area.
        inTray_ = false;
        form_->showMinimized();
    }
    emit TrayAvailabilityChanged(available);
}

bool TTrayHelper::isWatchingTray() const {
    return trayWatch_ != nullptr && trayWatch_->isActive();
}

QString TTrayHelper::effectiveTip() const {
    // An empty tip falls back to the form's title, cut to the same maximum length.
    const QString tip = tip_.isEmpty() && form_ != nullptr ? form_->windowTitle() : tip_;
    return tip.left(kMaxTipLength);
}

// The fallbacks in order are the icon passed in, the application's window icon, then the style's
// computer icon, so the tray never gets a null icon.
QIcon TTrayHelper::effectiveIcon() const {
    if (!icon_.isNull()) {
        return icon_;
    }
    if (!QApplication::windowIcon().isNull()) {
        return QApplication::windowIcon();
    }
    return QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
}

void TTrayHelper::exitRequested() {
    // The form's close handling ends the application; without a form there is
    // nothing to ask.
    if (form_ != nullptr) {
        form_->close();
    } else {
        QCoreApplication::quit();
    }
}
