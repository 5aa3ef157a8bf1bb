#pragma once

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

// Runs one piece of printer work on a short-lived thread of its own and hands
// its result to `done` on `context`'s thread, queued. When `context` is gone
// by then, the result is dropped: the connection dies with its context, so a
// closed window is never touched from a late result.
class BackgroundTask {
  public:
    template <typename R>
    static void Run(QObject* context, std::function<R()> work, std::function<void(const R&)> done) {
        auto result = std::make_shared<std::optional<R>>();
        QThread* thread = QThread::create([work = std::move(work), result] { *result = work(); });
        QObject::connect(thread, &QThread::finished, context, [result, done = std::move(done)] {
            if (*result && done) {
                done(**result);
            }
        });
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }
};
