#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// Runs one piece of printer work on a short-lived thread of its own and hands
// its result to `done` on `context`'s thread, queued. When `context` is gone
// by then, the result is dropped: the connection dies with its context, so a
// closed window is never touched from a late result.
class BackgroundTask {
  public:
    // A result that says the work failed, with its text where the result has
    // a place for one; its success flag stays at its default, false.
    template <typename R>
    static R failed(const QString& text) {
        R r{};
        if constexpr (requires { r.error = text; }) {
            r.error = text;
        } else if constexpr (requires { r.ErrorMessage = text; }) {
            r.ErrorMessage = text;
        }
        return r;
    }

    template <typename R>
    static void Run(QObject* context, std::function<R()> work, std::function<void(const R&)> done) {
        auto result = std::make_shared<std::optional<R>>();
        QThread* thread = QThread::create([work = std::move(work), result] {
            // Background work never ends the program: what it throws becomes a
            // failed result with the exception's text.
            try {
                *result = work();
            } catch (const std::exception& e) {
                *result = failed<R>(QString::fromUtf8(e.what()));
            } catch (...) {
                *result = failed<R>(QStringLiteral("Eroare neasteptata"));
            }
        });
        QObject::connect(thread, &QThread::finished, context, [result, done = std::move(done)] {
            if (*result && done) {
                done(**result);
            }
        });
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
    }
};
