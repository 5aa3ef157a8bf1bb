/*
 * Lets a borderless window be moved by pressing the left button on its title bar. An event filter
 * on the title bar first asks the window manager to move the window. Only when that is refused
 * does it move the window itself, following the mouse from the grab offset until release.
 */
#include "app/gui/TitleBarDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

// Parented to the title bar, so the filter is deleted along with it.
TitleBarDrag::TitleBarDrag(QWidget* titleBar) : QObject(titleBar), titleBar_(titleBar) {}

void TitleBarDrag::Install(QWidget* titleBar) {
    if (titleBar != nullptr) {
        titleBar->installEventFilter(new TitleBarDrag(titleBar));
    }
}

bool TitleBarDrag::eventFilter(QObject* watched, QEvent* event) {
    if (watched != titleBar_) {
        return false;
    }
    QWidget* window = titleBar_->window();
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) {
                return false;
            }
            // The window manager moves the window itself where it can (and
            // then knows about screen edges and snapping).
            QWindow* handle = window->windowHandle();
            manualDrag_ = handle == nullptr || !handle->startSystemMove();
            // A press at (500,300) on a frame whose top-left is (400,280) keeps (100,20), so a
            // later move to (600,350) puts the frame at (500,330).
            grabOffset_ = mouse->globalPosition().toPoint() - window->frameGeometry().topLeft();
            // The press is consumed even when the system move took over.
            return true;
        }
        case QEvent::MouseMove:
            if (manualDrag_) {
                auto* mouse = static_cast<QMouseEvent*>(event);
                window->move(mouse->globalPosition().toPoint() - grabOffset_);
                return true;
            }
            return false;
        case QEvent::MouseButtonRelease:
            manualDrag_ = false;
            return false;
        default:
            return false;
    }
}
