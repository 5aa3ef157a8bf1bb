#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/gui/UpdatePanel.h"
#include "tests/app/EventWait.h"
#include "tests/app/LocalHttpServer.h"
#include "tests/app/TestFiles.h"

namespace {

// The update strip of the main window with its four controls.
struct Strip {
    QWidget rectangle;
    QLabel* label = new QLabel(&rectangle);
    QPushButton* button = new QPushButton(QStringLiteral("Instalează update"), &rectangle);
    QProgressBar* progress = new QProgressBar(&rectangle);
    int exits = 0;
    int restarts = 0;
    QTemporaryDir dir;
    LocalHttpServer server;
    QString restartedPath;
    UpdatePanel panel{{&rectangle, label, button, progress}, [this] { ++exits; }, nullptr};

    Strip() {
        panel.setServer(server.base());
        panel.setProgram(dir.path(), "Orvel_Kastra");
        panel.setCurrentVersion("2.22");
        panel.setRestart([this](const QString& path) {
            ++restarts;
            restartedPath = path;
        });
        writeFile(QDir(dir.path()).filePath("Orvel_Kastra"), "old program");
    }
};

}  // namespace

TEST(UpdatePanel, OffersANewerVersionAndRestartsIntoIt) {
    Strip s;
    const QByteArray newExe = "new program";
    s.server.routes["/services/update/getversion.php?filename=Orvel_Kastra.exe"] = {200, "2.23"};
    s.server.routes["/services/update/Orvel_Kastra.exe"] = {200, newExe};
    s.server.routes["/services/update/Orvel_Kastra.exe.sha256"] = {
        200, QCryptographicHash::hash(newExe, QCryptographicHash::Sha256).toHex()};
    EXPECT_TRUE(s.rectangle.isHidden());

    s.panel.CheckForNewVersion();
    ASSERT_TRUE(waitUntil([&] { return !s.rectangle.isHidden(); }));
    EXPECT_EQ(s.label->text(), QStringLiteral("Update disponibil 2.22 → 2.23"));

    s.button->click();
    EXPECT_TRUE(s.button->isHidden());
    EXPECT_FALSE(s.progress->isHidden());
    ASSERT_TRUE(waitUntil([&] { return s.restarts == 1; }));
    EXPECT_EQ(s.exits, 1);
    EXPECT_EQ(s.restartedPath, QDir(s.dir.path()).filePath("Orvel_Kastra"));
    EXPECT_EQ(readFile(s.restartedPath), newExe);
}

TEST(UpdatePanel, FailedDownloadIsShownAndTheButtonReturns) {
    Strip s;
    s.server.routes["/services/update/Orvel_Kastra.exe.sha256"] = {200, QByteArray(64, 'a')};
    s.button->click();
    ASSERT_TRUE(waitUntil([&] { return !s.button->isHidden(); }));
    EXPECT_TRUE(s.label->text().startsWith("Response CODE: 404"));
    EXPECT_TRUE(s.progress->isHidden());
    EXPECT_EQ(s.exits + s.restarts, 0);
}
