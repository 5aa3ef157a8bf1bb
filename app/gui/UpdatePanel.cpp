#include "app/gui/UpdatePanel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>

#include "app/core/Settings.h"
#include "app/core/TApplicationUpdate.h"
#include "app/core/THttpQueryThread.h"
#include "app/core/UpdateDownload.h"
#include "app/gui/DownloadProgressBar.h"

UpdatePanel::UpdatePanel(const Controls& controls, Action exitApplication, SingleInstance* instance,
                         QObject* parent)
    : QObject(parent),
      controls_(controls),
      exitApplication_(std::move(exitApplication)),
      restart_([instance](const QString& exePath) {
          if (instance != nullptr) {
              TApplicationUpdate::RestartInTray(*instance, exePath);
          }
      }),
      server_(TApplicationUpdate::ServerFromSetting(
          Settings::instance().GetSettingValue(TApplicationUpdate::kServerSetting))),
      folder_(QDir::currentPath()),
      exeName_(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
      currentVersion_(TApplicationUpdate::CurrentExeShortVersion()) {
    controls_.rectangle->hide();
    controls_.progress->hide();
    connect(controls_.button, &QAbstractButton::clicked, this, &UpdatePanel::StartUpdate);
}

UpdatePanel::~UpdatePanel() {
    // A check must not outlive the program's event loop; its queued result
    // goes with it.
    for (const QPointer<THttpQueryThread>& check : std::as_const(checks_)) {
        delete check.data();
    }
}

void UpdatePanel::setProgram(const QString& folder, const QString& exeName) {
    folder_ = folder;
    exeName_ = exeName;
}

void UpdatePanel::CheckForNewVersion() {
    THttpQueryThread* check = TApplicationUpdate::NewVersionCheck(server_);
    if (check == nullptr) {
        return;
    }
    QPointer<QLabel> label = controls_.label;
    QPointer<QWidget> rectangle = controls_.rectangle;
    const QString current = currentVersion_;
    checks_.removeAll(nullptr);
    checks_.append(check);
    // The check's own context: it is freed even when the panel has gone.
    connect(check, &QThread::finished, check, [check, label, rectangle, current] {
        const QString offer = TApplicationUpdate::OfferFromVersionCheck(*check, current);
        check->deleteLater();
        if (!offer.isEmpty() && label && rectangle) {
            label->setText(offer);
            rectangle->show();
        }
    });
    check->start();
}

void UpdatePanel::StartUpdate() {
    if (download_) {
        return;
    }
    controls_.button->hide();
    controls_.progress->setValue(0);
    controls_.progress->show();
    download_ = new UpdateDownload(server_, folder_, exeName_, this);
    connect(download_, &UpdateDownload::downloadStarted, this,
            [this](THttpQueryThread* t) { DownloadProgressBar::Attach(t, controls_.progress); });
    connect(download_, &UpdateDownload::finished, this, &UpdatePanel::downloadFinished);
    download_->start();
}

void UpdatePanel::downloadFinished(bool ok, const QString& error) {
    if (download_) {
        download_->deleteLater();
    }
    if (ok) {
        exitApplication_();
        // By the name it had: the running program's own path now names the
        // old file.
        restart_(QDir(folder_).absoluteFilePath(exeName_));
        return;
    }
    controls_.label->setText(error);
    controls_.progress->hide();
    controls_.button->show();
}
