/*
 * Drives the update strip end to end against a local HTTP server. The flow covers checking the
 * remote version, downloading the new program with its SHA-256 file, replacing the program in a
 * temporary folder, restarting, and showing failures. Strip owns the widgets, server, folder and
 * panel. Its constructor points the panel at the server, program name and current version, and
 * swaps the restart for a recorder. Tests fill server routes, then click or call the check. They
 * poll with waitUntil because replies arrive asynchronously.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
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
    // Declared last so every widget, counter and the server already exist when the panel takes
    // pointers to them. The exit callback only counts its calls.
    UpdatePanel panel{{&rectangle, label, button, progress}, [this] { ++exits; }, nullptr};

    Strip() {
        panel.setServer(server.base());
        panel.setProgram(dir.path(), "Orvel_Kastra");
        panel.setCurrentVersion("2.22");
        // The restart hook is replaced so a test records the path it would restart instead of
        // starting a process.
        panel.setRestart([this](const QString& path) {
            ++restarts;
            restartedPath = path;
        });
        // An existing program file, which a successful download is expected to overwrite.
        writeFile(QDir(dir.path()).filePath("Orvel_Kastra"), "old program");
    }
};

}  // namespace

TEST(UpdatePanel, OffersANewerVersionAndRestartsIntoIt) {
    Strip s;
    const QByteArray newExe = "new program";
    // The version is asked for under the .exe name, while the local program file has no extension.
    s.server.routes["/services/update/getversion.php?filename=Orvel_Kastra.exe"] = {200, "2.23"};
    s.server.routes["/services/update/Orvel_Kastra.exe"] = {200, newExe};
    // The checksum route serves the hex SHA-256 of the new bytes, so the downloaded file verifies.
    s.server.routes["/services/update/Orvel_Kastra.exe.sha256"] = {
        200, QCryptographicHash::hash(newExe, QCryptographicHash::Sha256).toHex()};
    // The strip stays hidden until a newer version is offered.
    EXPECT_TRUE(s.rectangle.isHidden());

    s.panel.CheckForNewVersion();
    ASSERT_TRUE(waitUntil([&] { return !s.rectangle.isHidden(); }));
    EXPECT_EQ(s.label->text(), QStringLiteral("Update disponibil 2.22 → 2.23"));

    s.button->click();
    // While downloading, the button hides and the progress bar shows.
    EXPECT_TRUE(s.button->isHidden());
    EXPECT_FALSE(s.progress->isHidden());
    ASSERT_TRUE(waitUntil([&] { return s.restarts == 1; }));
    // Exit is called once alongside the restart, and the restarted file now holds the downloaded
    // bytes.
    EXPECT_EQ(s.exits, 1);
    EXPECT_EQ(s.restartedPath, QDir(s.dir.path()).filePath("Orvel_Kastra"));
    EXPECT_EQ(readFile(s.restartedPath), newExe);
}

TEST(UpdatePanel, FailedDownloadIsShownAndTheButtonReturns) {
    Strip s;
    // Only a checksum is served and the program route is left out, so the download gets a 404
    // response.
    s.server.routes["/services/update/Orvel_Kastra.exe.sha256"] = {200, QByteArray(64, 'a')};
    s.button->click();
    ASSERT_TRUE(waitUntil([&] { return !s.button->isHidden(); }));
    EXPECT_TRUE(s.label->text().startsWith("Response CODE: 404"));
    EXPECT_TRUE(s.progress->isHidden());
    // A failed download neither exits nor restarts.
    EXPECT_EQ(s.exits + s.restarts, 0);
}

TEST(UpdatePanel, AnErrorPageIsOneLineCutToTheStripWithTheWholeTextInTheTooltip) {
    Strip s;
    s.server.routes["/services/update/Orvel_Kastra.exe.sha256"] = {200, QByteArray(64, 'a')};
    // A long error body of about two hundred lines, so the label has to cut it to one line.
    QByteArray page = "<html><body><h1>Not Found</h1>\r\n";
    for (int i = 0; i < 200; ++i) {
        page += "<p>The requested file was not found on this server, line " +
                QByteArray::number(i) + "</p>\r\n";
    }
    page += "<p>END OF PAGE</p></body></html>";
    s.server.routes["/services/update/Orvel_Kastra.exe"] = {404, page};
    // Put in a layout and shown so the label gets a real width to fit its text into.
    auto* layout = new QHBoxLayout(&s.rectangle);
    layout->addWidget(s.label);
    layout->addWidget(s.progress);
    layout->addWidget(s.button);
    s.rectangle.resize(600, 40);
    s.rectangle.show();

    s.button->click();
    ASSERT_TRUE(waitUntil([&] { return !s.button->isHidden(); }));
    QLabel* label = s.label;
    // The text fits when it has no line break and its pixel width is within the label's content
    // width.
    const auto fitsItsLabel = [label] {
        return !label->text().contains(QLatin1Char('\n')) &&
               label->fontMetrics().horizontalAdvance(label->text()) <=
                   label->contentsRect().width();
    };
    EXPECT_TRUE(label->text().startsWith("Response CODE: 404"));
    EXPECT_TRUE(fitsItsLabel()) << label->text().toStdString();
    // Neither wider nor taller than the strip it sits in.
    EXPECT_LE(s.rectangle.minimumSizeHint().width(), 600);
    // The strip's height at width 600 must stay under four text lines, whether the layout reports
    // height-for-width or only a size hint.
    const int height = s.rectangle.hasHeightForWidth() ? s.rectangle.heightForWidth(600)
                                                       : s.rectangle.sizeHint().height();
    EXPECT_LT(height, 4 * label->fontMetrics().height());
    // The tooltip keeps the whole page, including a line from deep inside it and its last
    // paragraph.
    EXPECT_TRUE(label->toolTip().contains("line 150"));
    EXPECT_TRUE(label->toolTip().contains("END OF PAGE"));

    s.rectangle.resize(300, 40);
    // Shrinking the strip must re-cut the text to the new, narrower width.
    ASSERT_TRUE(waitUntil([&] { return label->width() < 300; }));
    EXPECT_TRUE(fitsItsLabel()) << label->text().toStdString();

    // A later offer replaces the failure whole.
    s.server.routes["/services/update/getversion.php?filename=Orvel_Kastra.exe"] = {200, "2.23"};
    s.panel.CheckForNewVersion();
    ASSERT_TRUE(waitUntil([&] { return label->text().startsWith("Update"); }));
    s.rectangle.resize(500, 40);
    // After widening, the offer text is shown whole and the failure's tooltip is cleared.
    ASSERT_TRUE(waitUntil([&] { return label->width() > 200; }));
    EXPECT_EQ(label->text(), QStringLiteral("Update disponibil 2.22 → 2.23"));
    EXPECT_TRUE(label->toolTip().isEmpty());
}
