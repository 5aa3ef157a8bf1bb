#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/core/RestoreListener.h"

class QMenu;
class QSystemTrayIcon;
class QWidget;

// The application's icon in the notification area, and the ear through which
// a second start of the program or a clicked toast brings the window back.
// One per process.
class TTrayHelper : public QObject {
    Q_OBJECT
  public:
    static constexpr int kMaxTipLength = 127;
    static constexpr int kMaxBalloonTitleLength = 63;
    static constexpr int kMaxBalloonTextLength = 255;

    explicit TTrayHelper(QObject* owner = nullptr,
                         QString restoreServer = RestoreListener::defaultServerName());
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

    QSystemTrayIcon* trayIcon() const { return tray_; }
    QMenu* menu() const { return menu_; }
    bool isListening() const { return listener_ != nullptr && listener_->isListening(); }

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
};
