#pragma once

#include <QRgb>
#include <QString>
#include <QWidget>

#include "app/core/RestoreListener.h"

class QLabel;
class QTimer;

// A short borderless notice in the lower right corner of the screen. A click
// brings the main window back from the tray and closes the notice; so does
// the end of its display time. Several notices overlap at the same place.
// The notice grows for a long body up to kMaxHeight; a body longer still is
// cut with "…" and shown whole as the notice's tooltip.
class TToastForm : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 420;
    static constexpr int kHeight = 140;
    static constexpr int kMaxHeight = 320;

    // `restoreServer`: whom to ask for the main window on a click (empty:
    // nobody).
    TToastForm(const QString& fileName, const QString& title, const QString& body, int severity,
               QString restoreServer = RestoreListener::defaultServerName(),
               QWidget* parent = nullptr);

    // 0: the notice stays until clicked.
    void AutoCloseAfter(int ms);

    // The colour of the left stripe: 1 amber (warning), 2 red (error), any
    // other teal (information).
    static QRgb SeverityColour(int severity);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    // Sizes the body label to its text from `y` on, growing the notice as far
    // as kMaxHeight allows, and cuts what still does not fit.
    void fitBody(QLabel* body, int y);
    QLabel* addLabel(const QString& objectName, const QString& text, int y, int height,
                     int pixelSize, bool bold, bool italic);

    QRgb stripe_;
    QString restoreServer_;
    QTimer* autoCloseTimer_ = nullptr;
};

// Shows a notice for `ms` milliseconds (0: until clicked). GUI thread only;
// other threads queue their notices to it.
void ShowToast(const QString& fileName, const QString& title, const QString& body, int severity,
               int ms);
