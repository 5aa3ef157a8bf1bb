/*
 * Starts the program. It sets up Qt, makes the executable's folder the current one, and lets
 * AppStartup decide whether this instance may run. Only then does it build the main window and run
 * the event loop.
 */
#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <memory>

#include "app/core/AppStartup.h"
#include "app/core/EmbeddedLibraryDeployer.h"
#include "app/core/RestoreListener.h"
#include "app/core/SingleInstance.h"
#include "app/gui/MainWindowFactory.h"
#include "app/gui/TS.h"

int main(int argc, char* argv[]) {
    // Qt needs its application object to know the executable's folder and to
    // talk over local sockets; no window exists until the checks below pass.
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Orvel_Kastra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVEL_KASTRA_FILE_VERSION));
    const QString programFolder = QCoreApplication::applicationDirPath();
    // Relative paths, such as the update panel's default folder, then resolve against the program
    // folder.
    QDir::setCurrent(programFolder);

    // Declared before the window, so it outlives the window that is given it.
    SingleInstance instance;
    QString error;
    switch (AppStartup::Prepare(instance, RestoreListener::defaultServerName(),
                                EmbeddedLibraryDeployer(), programFolder, error)) {
        case AppStartup::Result::AlreadyRunning:
            // Another instance is already running, so this one ends quietly with success.
            return 0;
        case AppStartup::Result::LibraryLoadFailed:
            QMessageBox::critical(nullptr, QStringLiteral("Orvel_Kastra"), error);
            return 1;
        case AppStartup::Result::Run:
            break;
    }

    TS::ApplyStyleBook(app);
    // Destroyed when exec returns, before the application object goes.
    const std::unique_ptr<QWidget> mainWindow(createMainWindow(instance));
    return app.exec();
}
