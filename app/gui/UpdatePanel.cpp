#include "app/gui/UpdatePanel.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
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
    // A server's error page is long and may be HTML: shown as it stands it
    // widened the strip and pushed the home page out of the window.
    controls_.label->setTextFormat(Qt::PlainText);
    controls_.label->setWordWrap(false);
    controls_.label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    controls_.label->installEventFilter(this);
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
    QPointer<UpdatePanel> panel(this);
    const QString current = currentVersion_;
    checks_.removeAll(nullptr);
    checks_.append(check);
    // The check's own context: it is freed even when the panel has gone.
    connect(check, &QThread::finished, check, [check, panel, current] {
        const QString offer = TApplicationUpdate::OfferFromVersionCheck(*check, current);
        check->deleteLater();
        if (!offer.isEmpty() && panel) {
            panel->showOffer(offer);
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
    showFailure(error);
    controls_.progress->hide();
    controls_.button->show();
}

void UpdatePanel::showOffer(const QString& offer) {
    failureLine_.clear();
    controls_.label->setToolTip(QString());
    controls_.label->setText(offer);
    controls_.rectangle->show();
}

void UpdatePanel::showFailure(const QString& error) {
    failureLine_ = error.simplified();
    // Escaped, so that an HTML error page is read as the text it is; one
    // line break per CR LF.
    QString full = error;
    full.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    controls_.label->setToolTip(QStringLiteral("<p style=\"white-space:pre-wrap\">") +
                                full.toHtmlEscaped() + QStringLiteral("</p>"));
    elideFailure();
}

void UpdatePanel::elideFailure() {
    QLabel* label = controls_.label;
    // A label not laid out yet has no width to cut to; it is cut when shown.
    label->setText(label->isVisible()
                       ? label->fontMetrics().elidedText(failureLine_, Qt::ElideRight,
                                                         label->contentsRect().width())
                       : failureLine_);
}

bool UpdatePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == controls_.label && !failureLine_.isEmpty() &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        elideFailure();
    }
    return QObject::eventFilter(watched, event);
}
