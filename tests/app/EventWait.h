#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>

#include <functional>

// Runs the event loop until `done` holds (deferred deletes included). The
// deadline only keeps a broken test from hanging.
inline bool waitUntil(const std::function<bool()>& done, int deadlineMs = 10000) {
    const QDeadlineTimer deadline(deadlineMs);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}
