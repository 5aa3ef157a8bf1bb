#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "app/core/RestoreListener.h"

class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;

// The application's icon in the notification area, and the ear through which
// a second start of the program or a clicked toast brings the window back.
// One per process.
//
// Many desktops have no notification area (GNOME's default, a bare X server).
// While there is none, the form is minimised where it would hide, so that it
// stays within reach, and the form offers the tray's menu itself. The desktop
// is looked at again every kTrayWatchMs: a notification area that appears
// gets the icon and is used from then on.
class TTrayHelper : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxTipLength = 127;
    static constexpr int kMaxBalloonTitleLength = 63;
    static constexpr int kMaxBalloonTextLength = 255;
    static constexpr int kTrayWatchMs = 3000;

    // Whether the desktop has a notification area now.
    using TrayProbe = std::function<bool()>;

    explicit TTrayHelper(QObject* owner = nullptr,
                         QString restoreServer = RestoreListener::defaultServerName(),
                         TrayProbe trayProbe = {});
    ~TTrayHelper() override;

    // Serves `form`: shows the icon (`icon`, else the application's icon,
    // else the platform's) with the tooltip (`tip`, else the form's title)
    // and starts listening for restore requests.
    void Install(QWidget* form, const QString& tip, const QIcon& icon = {});
    void Uninstall();
    // The form leaves the screen and the task bar; the icon stays.
    void ToTray();
    // The form comes back, normal size, in front.
    void FromTray();
    void SetTooltip(const QString& tip);
    void SetIcon(const QIcon& icon);
    void ShowBalloon(const QString& title, const QString& text);

    // The notification area as last looked at, and a new look (which the
    // watch repeats).
    bool TrayAvailable() const { return trayAvailable_; }
    void CheckTray();

    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* menu() const { return menu_; }
    bool isListening() const { return listener_ != nullptr && listener_->isListening(); }
    bool isWatchingTray() const;

  signals:
    void TrayAvailabilityChanged(bool available);

  private:
    QString effectiveTip() const;
    QIcon effectiveIcon() const;
    void exitRequested();

    QString restoreServer_;
    QPointer<QWidget> form_;
    QString tip_;
    QIcon icon_;
    QSystemTrayIcon* tray_ = nullptr;
    QMenu* menu_ = nullptr;
    RestoreListener* listener_ = nullptr;
    TrayProbe trayProbe_;
    QTimer* trayWatch_ = nullptr;
    bool trayAvailable_ = false;
    // The form was hidden in the tray (not minimised) and not brought back.
    bool inTray_ = false;
};
