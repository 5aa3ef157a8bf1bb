/*
 * Tests of SingleInstance, RestoreListener and AppStartup::Prepare together. A lock folder shared
 * by two SingleInstance objects decides which one is first. An unusable folder yields NoLock
 * instead of a refusal. A second start reaches the running instance's listener and returns
 * AlreadyRunning before the deployer writes anything.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "app/core/AppStartup.h"
#include "app/core/EmbeddedLibraryDeployer.h"
#include "app/core/RestoreListener.h"
#include "app/core/SingleInstance.h"
#include "tests/app/EventWait.h"

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstReleases) {
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    SingleInstance second(dir.path());
    EXPECT_EQ(first.acquire(), SingleInstance::Outcome::First);
    EXPECT_EQ(second.acquire(), SingleInstance::Outcome::AlreadyRunning);
    // Releasing the first holder frees the lock, so the same object that was refused can acquire
    // it on a second try.
    first.release();
    EXPECT_EQ(second.acquire(), SingleInstance::Outcome::First);
}

TEST(SingleInstance, UnusableLockFolderRunsUnprotected) {
    QTemporaryDir dir;
    // A plain file named "file" makes "file/sub" impossible to create as a folder.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    SingleInstance instance(dir.filePath("file/sub"));
    EXPECT_EQ(instance.acquire(), SingleInstance::Outcome::NoLock);
}

TEST(SingleInstance, SecondStartRestoresTheRunningOneAndTouchesNothing) {
    QTemporaryDir locks;
    QTemporaryDir programFolder;
    // The listener's name lives inside the lock folder, so the starting instance and the running
    // one agree on where to meet.
    const QString server = QDir(locks.path()).filePath(RestoreListener::kName);

    SingleInstance running(locks.path());
    ASSERT_EQ(running.acquire(), SingleInstance::Outcome::First);
    RestoreListener listener(server);
    ASSERT_TRUE(listener.listen());
    int restores = 0;
    QObject::connect(&listener, &RestoreListener::restoreRequested, [&] { ++restores; });

    SingleInstance starting(locks.path());
    QStringList log;
    const EmbeddedLibraryDeployer deployer(programFolder.path(),
                                           [&](const QString& line) { log << line; });
    QString error;
    EXPECT_EQ(AppStartup::Prepare(starting, server, deployer, programFolder.path(), error),
              AppStartup::Result::AlreadyRunning);
    // The restore request reaches the listener asynchronously, so the count is polled rather than
    // checked at once.
    EXPECT_TRUE(waitUntil([&] { return restores == 1; }));
    // An empty log and an empty program folder show that Prepare stopped before the deployer did
    // any work.
    EXPECT_TRUE(log.isEmpty());
    EXPECT_TRUE(QDir(programFolder.path()).isEmpty());
}

TEST(SingleInstance, RestoreWithNobodyListeningFails) {
    QTemporaryDir dir;
    // With no server under that name, sendRestore must give up within the limit passed as its
    // second argument and return false.
    EXPECT_FALSE(RestoreListener::sendRestore(dir.filePath("nobody"), 200));
}
