/*
 * Runs work through BackgroundTask::Run with a QObject as context and checks what reaches the
 * callback: the work's return value, or, when the work throws, a result with ok false and the
 * exception's text as error. waitUntil pumps the event loop until the callback has filled the
 * optional.
 */
#include "app/core/BackgroundTask.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <optional>
#include <stdexcept>

#include "EventWait.h"

namespace {

struct Answer {
    bool ok = false;
    QString error;
};

TEST(BackgroundTask, WhatTheWorkThrowsComesBackAsAFailedResult) {
    QObject context;
    std::optional<Answer> got;
    BackgroundTask::Run<Answer>(
        &context, []() -> Answer { throw std::runtime_error("portul a disparut"); },
        [&got](const Answer& answer) { got = answer; });
    ASSERT_TRUE(waitUntil([&got] { return got.has_value(); }));
    EXPECT_FALSE(got->ok);
    EXPECT_EQ(got->error, QStringLiteral("portul a disparut"));
}

TEST(BackgroundTask, AResultReachesItsContextsThread) {
    QObject context;
    std::optional<Answer> got;
    BackgroundTask::Run<Answer>(
        &context,
        [] {
            return Answer{true, {}};
        },
        [&got](const Answer& answer) { got = answer; });
    ASSERT_TRUE(waitUntil([&got] { return got.has_value(); }));
    EXPECT_TRUE(got->ok);
}

}  // namespace
