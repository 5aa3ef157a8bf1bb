#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <QList>

#include <functional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QWidget;
class SingleInstance;
class THttpQueryThread;
class UpdateDownload;

// The main window's update strip: checks the update server each time the
// window is shown, offers a newer version, downloads and verifies it, and
// restarts into it in the tray. Failures of the check are silent; failures of
// the download are shown in the strip on one line cut to its width (the whole
// text in the tooltip) and the button comes back.
class UpdatePanel : public QObject {
    Q_OBJECT
  public:
    struct Controls {
        QWidget* rectangle;
        QLabel* label;
        QAbstractButton* button;
        QProgressBar* progress;
    };
    using Action = std::function<void()>;
    using Restart = std::function<void(const QString& exePath)>;

    // `exitApplication` asks the application to end; then `instance` is
    // released and the new executable started in the tray.
    UpdatePanel(const Controls& controls, Action exitApplication, SingleInstance* instance,
                QObject* parent = nullptr);
    ~UpdatePanel() override;

    // The server (default: the "UpdateServer" setting), the program folder
    // and executable name (default: the running program's).
    void setServer(const QUrl& server) { server_ = server; }
    void setProgram(const QString& folder, const QString& exeName);
    // The running version's short form (default: the running program's).
    void setCurrentVersion(const QString& version) { currentVersion_ = version; }
    // What starts the new executable (tests replace it).
    void setRestart(Restart restart) { restart_ = std::move(restart); }

    // Starts a version check; the strip appears when a newer version exists.
    void CheckForNewVersion();
    // What the update button does.
    void StartUpdate();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void downloadFinished(bool ok, const QString& error);
    void showOffer(const QString& offer);
    void showFailure(const QString& error);
    void elideFailure();

    Controls controls_;
    Action exitApplication_;
    Restart restart_;
    QUrl server_;
    QString folder_;
    QString exeName_;
    QString currentVersion_;
    // The last download failure on one line; empty while none is shown.
    QString failureLine_;
    QPointer<UpdateDownload> download_;
    // Version checks still running; abandoned when the panel goes.
    QList<QPointer<THttpQueryThread>> checks_;
};
