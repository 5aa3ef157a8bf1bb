/*
 * Prepares the program for its run. A second instance only asks the running one to restore itself
 * and stops. Otherwise the embedded libraries are deployed into the program folder and the device
 * library is loaded from there.
 */
#include "app/core/AppStartup.h"

#include <QDir>

#include "app/core/EmbeddedLibraryDeployer.h"
#include "app/core/KastraLibrary.h"
#include "app/core/RestoreListener.h"
#include "app/core/SingleInstance.h"

AppStartup::Result AppStartup::Prepare(SingleInstance& instance, const QString& restoreServer,
                                       const EmbeddedLibraryDeployer& deployer,
                                       const QString& programFolder, QString& error) {
    // The instance check comes first, so a second instance neither deploys files nor loads the
    // library.
    if (instance.acquire() == SingleInstance::Outcome::AlreadyRunning) {
        RestoreListener::sendRestore(restoreServer);
        return Result::AlreadyRunning;
    }
    // Deployment comes before loading, so the device library file is in the folder when it is
    // opened.
    deployer.DeployEmbeddedDlls(programFolder);
    // Only std::exception is caught; it becomes LibraryLoadFailed with an error naming the library
    // file.
    try {
        EnsureDeviceLibraryLoaded(programFolder);
    } catch (const std::exception&) {
        error = "Error loading " + kDeviceLibraryFile;
        return Result::LibraryLoadFailed;
    }
    return Result::Run;
}

void AppStartup::EnsureDeviceLibraryLoaded(const QString& programFolder) {
    // Once a library is installed, further calls return without opening it again.
    if (KastraLibrary::instancePtr()) {
        return;
    }
    // By full path: unlike the Windows loader, dlopen() does not look in the
    // program's own folder for a bare file name.
    KastraLibrary::install(KastraLibrary::open(QDir(programFolder).filePath(kDeviceLibraryFile)));
}
