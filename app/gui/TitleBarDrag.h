#pragma once

#include <QObject>
#include <QPoint>

class QWidget;

// Lets the operator drag a borderless window by its own title bar.
class TitleBarDrag : public QObject {
    Q_OBJECT
  public:
    // `titleBar` drags the window it belongs to; the filter lives as long as
    // the title bar.
    static void Install(QWidget* titleBar);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    explicit TitleBarDrag(QWidget* titleBar);

    QWidget* titleBar_;
    bool manualDrag_ = false;
    QPoint grabOffset_;
};
