/*
 * Drives the toast notice and the tray helper with synthetic events and a restore listener bound
 * to a server path in a temporary folder. The toast tests check its pixel layout, its severity
 * colours, how an overlong body is cut with its full text moved to the tooltip, and that a click
 * or the display time closes and deletes it. The tray tests check the icon's tooltip and menu, and
 * that a restore message brings the hidden window back. They also check that without a
 * notification area the window is minimised instead of hidden.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QWidget>

#include "app/core/RestoreListener.h"
#include "app/gui/TToastForm.h"
#include "app/gui/TTrayHelper.h"
#include "tests/app/EventWait.h"

namespace {

// Delivers a left-button press and release at (10, 10) straight to the widget, without the window
// system.
void click(QWidget* widget) {
    const QPointF at(10, 10);
    QMouseEvent press(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// A main window stand-in that counts close requests.
class Form : public QWidget {
  public:
    int closes = 0;

  protected:
    // Accepting lets the close go ahead, so each request is counted and really closes the widget.
    void closeEvent(QCloseEvent* event) override {
        ++closes;
        event->accept();
    }
};

}  // namespace

// A file name line moves the title down from y 16 to 34. The title is 376 wide (420 less the 28
// and 16 margins) and 26 high. The body starts 2 below the title and ends 16 above the 140-pixel
// bottom.
TEST(TToastForm, LayoutFollowsTheFileNameLine) {
    struct Case {
        const char* fileName;
        int titleY;
    };
    for (const Case c : {Case{"", 16}, Case{"bon_001.txt", 34}}) {
        SCOPED_TRACE(c.fileName);
        TToastForm toast(c.fileName, "Eroare", "Hartie terminata", 2, {});
        const auto* title = toast.findChild<QLabel*>("LabelTitle");
        const auto* body = toast.findChild<QLabel*>("LabelBody");
        ASSERT_TRUE(title && body);
        EXPECT_EQ(toast.findChild<QLabel*>("LabelFileName") != nullptr, c.fileName[0] != '\0');
        EXPECT_EQ(title->geometry(), QRect(28, c.titleY, 420 - 28 - 16, 26));
        EXPECT_EQ(body->y(), c.titleY + 26 + 2);
        EXPECT_EQ(body->y() + body->height(), 140 - 16);
        EXPECT_EQ(title->text(), "Eroare");
    }
    // Every severity other than 1 and 2, such as 0 or 7, shares one colour.
    EXPECT_EQ(TToastForm::SeverityColour(1), 0xFFFFC107u);
    EXPECT_EQ(TToastForm::SeverityColour(2), 0xFFDC3545u);
    EXPECT_EQ(TToastForm::SeverityColour(0), 0xFF17A2B8u);
    EXPECT_EQ(TToastForm::SeverityColour(7), 0xFF17A2B8u);
}

TEST(TToastForm, ALongBodyShowsWholeOrWhollyInTheTooltip) {
    const QString sentence =
        "Nu s-a putut face legatura cu casa de marcat pe portul /dev/ttyUSB0, verificati cablul. ";
    struct Case {
        int sentences;
        bool cut;
    };
    // Two sentences overflowed the notice's first height.
    for (const Case c : {Case{1, false}, Case{2, false}, Case{4, false}, Case{30, true}}) {
        SCOPED_TRACE(c.sentences);
        const QString text = sentence.repeated(c.sentences).trimmed();
        TToastForm toast("bon_001.txt", "Eroare", text, 2, {});
        const auto* body = toast.findChild<QLabel*>("LabelBody");
        ASSERT_NE(body, nullptr);
        // The body is never shorter than its wrapped text needs and stays inside the bottom
        // margin. The toast grows only within kHeight and kMaxHeight.
        EXPECT_GE(body->height(), body->heightForWidth(body->width()));
        EXPECT_LE(body->y() + body->height(), toast.height() - 16);
        EXPECT_GE(toast.height(), TToastForm::kHeight);
        EXPECT_LE(toast.height(), TToastForm::kMaxHeight);
        // Text too long for the tallest notice is cut to a prefix ending in U+2026. The whole text
        // goes to a tooltip that shows even when the window is inactive.
        if (c.cut) {
            EXPECT_EQ(toast.toolTip(), text);
            EXPECT_TRUE(toast.testAttribute(Qt::WA_AlwaysShowToolTips));
            ASSERT_TRUE(body->text().endsWith(QChar(0x2026)));
            EXPECT_TRUE(text.startsWith(body->text().chopped(1)));
        } else {
            EXPECT_EQ(body->text(), text);
            EXPECT_TRUE(toast.toolTip().isEmpty());
        }
    }
}

TEST(TToastForm, ClickRestoresTheMainWindowAndCloses) {
    QTemporaryDir dir;
    const QString server = dir.filePath("restore");
    RestoreListener listener(server);
    ASSERT_TRUE(listener.listen());
    int restores = 0;
    QObject::connect(&listener, &RestoreListener::restoreRequested, [&] { ++restores; });

    // The QPointer turns null once the toast deletes itself, which is how the wait sees it closed.
    QPointer<TToastForm> toast = new TToastForm({}, "Printare oprita", "text", 2, server);
    toast->show();
    toast->AutoCloseAfter(0);  // stays until clicked
    QCoreApplication::processEvents();
    ASSERT_TRUE(toast);

    click(toast);
    EXPECT_TRUE(waitUntil([&] { return restores == 1 && toast.isNull(); }));
}

TEST(TToastForm, DisplayTimeClosesIt) {
    QPointer<TToastForm> toast = new TToastForm("f", "t", "b", 0, {});
    toast->show();
    toast->AutoCloseAfter(1);
    EXPECT_TRUE(waitUntil([&] { return toast.isNull(); }));
}

TEST(TTrayHelper, MenuTooltipAndRestore) {
    QTemporaryDir dir;
    const QString server = dir.filePath("restore");
    Form form;
    form.setWindowTitle("Orvel - Driver Kastra");
    TTrayHelper tray(nullptr, server, [] { return true; });  // a desktop with a tray
    tray.Install(&form, {});

    EXPECT_EQ(tray.trayIcon()->toolTip(), "Orvel - Driver Kastra");
    EXPECT_FALSE(tray.trayIcon()->icon().isNull());
    // A 200-character tooltip is cut to 127 characters.
    tray.SetTooltip(QString(200, u'x'));
    EXPECT_EQ(tray.trayIcon()->toolTip().size(), 127);

    const QList<QAction*> actions = tray.menu()->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Restore");
    EXPECT_TRUE(actions[1]->isSeparator());
    EXPECT_EQ(actions[2]->text(), "Exit");

    // A second start of the program while the window is in the tray.
    form.show();
    // The restore message reaches the helper's own server, as a second start of the program would
    // send it.
    tray.ToTray();
    EXPECT_FALSE(form.isVisible());
    ASSERT_TRUE(tray.isListening());
    ASSERT_TRUE(RestoreListener::sendRestore(server));
    EXPECT_TRUE(waitUntil([&] { return form.isVisible(); }));

    actions[2]->trigger();
    EXPECT_EQ(form.closes, 1);

    tray.Uninstall();
    // After Uninstall nothing listens on the server, so a send given 200 as its timeout fails.
    EXPECT_FALSE(RestoreListener::sendRestore(server, 200));
}

TEST(TTrayHelper, WithoutANotificationAreaTheFormIsMinimisedUntilOneAppears) {
    QTemporaryDir dir;
    bool available = false;
    TTrayHelper tray(nullptr, dir.filePath("restore"), [&] { return available; });
    QList<bool> changes;
    QObject::connect(&tray, &TTrayHelper::TrayAvailabilityChanged,
                     [&](bool now) { changes.append(now); });
    Form form;
    form.show();
    tray.Install(&form, {});
    EXPECT_FALSE(tray.TrayAvailable());
    EXPECT_TRUE(tray.isWatchingTray());

    // Hidden, the form could not be brought back.
    tray.ToTray();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isMinimized());
    tray.FromTray();
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.isMinimized());

    // A notification area comes up: the form hides in it as usual.
    available = true;
    // CheckTray polls the availability callback and emits TrayAvailabilityChanged only when the
    // answer changes.
    tray.CheckTray();
    EXPECT_TRUE(tray.TrayAvailable());
    tray.ToTray();
    EXPECT_FALSE(form.isVisible());

    // It goes away while the form is in it: the form comes back minimised.
    available = false;
    tray.CheckTray();
    // The repeated check sees no change, so each transition is recorded once.
    tray.CheckTray();
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(form.isMinimized());
    EXPECT_EQ(changes, QList<bool>({true, false}));

    tray.Uninstall();
    EXPECT_FALSE(tray.isWatchingTray());
}
