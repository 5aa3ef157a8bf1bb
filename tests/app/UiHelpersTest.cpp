/*
 * Checks small GUI and core helpers one behaviour at a time: month/year parsing into a date range,
 * filling date and text edits from a reference date, picking a start folder for a folder dialog,
 * button highlighting and the style book look, and a tutorial form that shows the last stored
 * operator password. Each test builds its own widgets or temporary folder and drives the helper
 * directly. Dates and dialog callbacks are passed in, so no real clock or dialog is involved. The
 * style book test changes the application-wide style sheet and restores it so later tests see the
 * original look.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/core/DateRanges.h"
#include "app/core/Settings.h"
#include "app/gui/DateEditHelpers.h"
#include "app/gui/DesignConstants.h"
#include "app/gui/FolderPicker.h"
#include "app/gui/TF_Tutorial_REG_OPER.h"
#include "app/gui/TS.h"

TEST(DateRanges, MonthYearToDateRange) {
    // One row per input. An empty error means the call must succeed and yield exactly first and
    // last. Otherwise the exact message is expected and the dates are not checked.
    struct Case {
        const char* month;
        const char* year;
        const char* error;
        QDate first;
        QDate last;
    };
    // Leap years matter: 2024 gives February 29 and 2023 February 28. When both values are bad, as
    // in the empty-month row and the last row, the month message is the one reported, so the month
    // is checked first.
    const Case cases[] = {
        {"2", "2024", "", {2024, 2, 1}, {2024, 2, 29}},
        {"2", "2023", "", {2023, 2, 1}, {2023, 2, 28}},
        {"12", "9999", "", {9999, 12, 1}, {9999, 12, 31}},
        {"13", "2024", "Month must be between 1 and 12.", {}, {}},
        {"0", "2024", "Month must be between 1 and 12.", {}, {}},
        {"x", "2024", "Invalid month value: x", {}, {}},
        {"", "y", "Invalid month value: ", {}, {}},
        {"5", "y", "Invalid year value: y", {}, {}},
        {"5", "1899", "Year must be between 1900 and 9999.", {}, {}},
        {"13", "1899", "Month must be between 1 and 12.", {}, {}},
    };
    for (const Case& c : cases) {
        QDate first;
        QDate last;
        // Seeding with "stale" proves the call also writes error on success, setting it empty
        // rather than leaving it untouched.
        QString error = "stale";
        const bool ok = DateRanges::MonthYearToDateRange(c.month, c.year, first, last, error);
        EXPECT_EQ(ok, c.error[0] == '\0') << c.month << "/" << c.year;
        EXPECT_EQ(error, c.error);
        if (ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
        }
    }
}

TEST(DateEditHelpers, PreviousMonthAndYesterday) {
    QDateEdit start;
    QDateEdit stop;
    // From 15 January 2025 the previous month crosses the year boundary to December 2024.
    DateEditHelpers::SetPreviousMonthRange(&start, &stop, QDate(2025, 1, 15));
    EXPECT_EQ(start.date(), QDate(2024, 12, 1));
    EXPECT_EQ(stop.date(), QDate(2024, 12, 31));
    // A null start edit is accepted and only stop is set, here to the last day of leap February
    // 2024, reached from 31 March.
    DateEditHelpers::SetPreviousMonthRange(nullptr, &stop, QDate(2024, 3, 31));
    EXPECT_EQ(stop.date(), QDate(2024, 2, 29));

    // Yesterday of 1 March 2024 is 29 February, and both edits get that same day.
    DateEditHelpers::SetYesterday(&start, &stop, QDate(2024, 3, 1));
    EXPECT_EQ(start.date(), QDate(2024, 2, 29));
    EXPECT_EQ(stop.date(), QDate(2024, 2, 29));

    QLineEdit month;
    QLineEdit year;
    // The month is written without zero fill, so December appears as "12" next to the year 2024.
    DateEditHelpers::SetPreviousMonthToEdits(&month, &year, QDate(2025, 1, 2));
    EXPECT_EQ(month.text(), "12");
    EXPECT_EQ(year.text(), "2024");
}

TEST(FolderPicker, StartFolderAndFallback) {
    QTemporaryDir dir;
    const QString gone = QDir(dir.path()).filePath("deleted");
    // An existing folder is its own start folder. A missing one falls back to its parent, here the
    // temporary folder.
    EXPECT_EQ(FolderPicker::StartFolderFor(dir.path()), dir.path());
    EXPECT_EQ(FolderPicker::StartFolderFor(gone), dir.path());

    QString openedAt;
    // The dialog callback records the folder it was opened at and returns false, as a cancelled
    // dialog would.
    const auto cancelled = [&](const QString&, const QString& start, QString&) {
        openedAt = start;
        return false;
    };
    QString folder = "stale";
    // On cancel with no fallback the call returns false and clears folder. The dialog still opened
    // at the missing path's parent.
    EXPECT_FALSE(FolderPicker::PickFolder("t", folder, gone, {}, cancelled));
    EXPECT_EQ(openedAt, dir.path());
    EXPECT_TRUE(folder.isEmpty());
    // On cancel with a fallback, the fallback is stored and the call counts as a success.
    EXPECT_TRUE(FolderPicker::PickFolder("t", folder, gone, "/fallback", cancelled));
    EXPECT_EQ(folder, "/fallback");
    const auto chosen = [](const QString&, const QString&, QString& f) {
        f = "/chosen";
        return true;
    };
    // A folder chosen in the dialog wins over the fallback.
    EXPECT_TRUE(FolderPicker::PickFolder("t", folder, gone, "/fallback", chosen));
    EXPECT_EQ(folder, "/chosen");
}

TEST(TS, HighlightButton) {
    EXPECT_EQ(TS::TextColourOn(DesignConstants::ColorAccent), DesignConstants::ColorWhite);
    EXPECT_EQ(TS::TextColourOn(DesignConstants::ColorAlert), DesignConstants::ColorWhite);
    EXPECT_EQ(TS::TextColourOn(DesignConstants::ColorWhite), DesignConstants::ColorBlack);

    QPushButton button;
    TS::HighlightButton(&button, DesignConstants::ColorAccent);
    // Highlighting writes a style sheet that carries the colour as an rgba term.
    EXPECT_TRUE(button.styleSheet().contains("rgba(0, 152, 70, 255)"));
    QPushButton flat;
    flat.setFlat(true);
    TS::HighlightButton(&flat, DesignConstants::ColorAccent);
    // Flat buttons are left without any style sheet.
    EXPECT_TRUE(flat.styleSheet().isEmpty());
}

TEST(TS, TheChosenEntryOfAComboBoxListIsReadable) {
    // The look comes from the application's style book.
    const QString previousSheet = qApp->styleSheet();
    // ApplyStyleBook changes qApp's sheet for the whole process, which is why the previous sheet
    // is saved and restored afterwards.
    TS::ApplyStyleBook(*qApp);
    {
        QComboBox combo;
        combo.addItems({"9600", "19200", "115200"});
        // The popup must be open so the list view is laid out and visualRect and grab return real
        // pixels.
        combo.show();
        combo.showPopup();
        QAbstractItemView* list = combo.view();
        const QModelIndex chosen = list->model()->index(1, 0);
        list->setCurrentIndex(chosen);
        const QRect row = list->visualRect(chosen);
        const QImage image = list->viewport()->grab().toImage();
        // Two pixels in from the row's left edge is expected to be background rather than text, so
        // that pixel must be exactly the accent.
        EXPECT_EQ(image.pixelColor(row.left() + 2, row.center().y()).rgb(),
                  DesignConstants::ColorAccent);
        // The entry's text: light on the accent.
        int lightest = 0;
        // Scans the row's middle line, clamped to the image width, for its lightest gray. A value
        // above 200 shows that light text was drawn on the accent background.
        for (int x = row.left(); x <= std::min(row.right(), image.width() - 1); ++x) {
            lightest = std::max(lightest, qGray(image.pixel(x, row.center().y())));
        }
        EXPECT_GT(lightest, 200);
        combo.hidePopup();
    }
    qApp->setStyleSheet(previousSheet);
}

TEST(TF_Tutorial_REG_OPER, LastKnownPasswordShownOnlyWhenNotTheDefault) {
    QTemporaryDir dir;
    // Settings are loaded from an empty temporary folder, so the operator password starts at its
    // default.
    Settings settings(dir.path());
    settings.LoadSettings();
    TF_Tutorial_REG_OPER form(settings);
    auto* label = form.findChild<QLabel*>("LabelUltimaParolaCunoscuta");
    ASSERT_NE(label, nullptr);
    ASSERT_NE(form.findChild<QWidget*>("Rectangle1"), nullptr);

    form.show();
    // With the default password the label stays hidden.
    EXPECT_FALSE(label->isVisible());
    form.hide();

    // The label follows the setting at the next show, even though the form already existed when
    // the value changed.
    settings.SetSettingValue(Settings::kOperatorPassword, "4321");
    form.show();
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->text(), "ultima parola cunoscuta este \r\n4321");
    form.hide();

    // A new connection stores the empty password: there is nothing to show.
    for (const char* stored : {"", "  "}) {
        settings.SetSettingValue(Settings::kOperatorPassword, stored);
        form.show();
        EXPECT_FALSE(label->isVisible()) << "\"" << stored << "\"";
        form.hide();
    }
    // Each step picture must hold a loaded pixmap, so a missing image resource fails here.
    for (const char* name : {"ImageStep1", "ImageStep2", "ImageStep3", "ImageStep4"}) {
        auto* picture = form.findChild<QLabel*>(name);
        ASSERT_NE(picture, nullptr) << name;
        EXPECT_FALSE(picture->pixmap().isNull()) << name;
    }
}
