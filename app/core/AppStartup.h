#pragma once

#include <QString>

class EmbeddedLibraryDeployer;
class SingleInstance;

// What the program does before any window exists: the single-instance check,
// the deployment of the embedded device library and its loading.
class AppStartup {
  public:
    enum class Result {
        Run,                // go on and create the windows
        AlreadyRunning,     // another instance was asked to restore: exit 0
        LibraryLoadFailed,  // `error` says why: exit before any window
    };

    static inline const QString kDeviceLibraryFile = QStringLiteral("libKastra.so");

    // `restoreServer`: where the running instance listens for "restore".
    static Result Prepare(SingleInstance& instance, const QString& restoreServer,
                          const EmbeddedLibraryDeployer& deployer, const QString& programFolder,
                          QString& error);

    // Maps `programFolder`/libKastra.so and installs it as the process's
    // binding unless one is installed already. Throws KastraLibraryError.
    static void EnsureDeviceLibraryLoaded(const QString& programFolder);
};
