#pragma once

#include <QRgb>

class QAbstractButton;
class QApplication;
class QWidget;

// The application's one style book: every window takes its look from the
// style sheet installed here, so forms only name their styles.
class TS {
  public:
    // Installs the style sheet on the whole application.
    static void ApplyStyleBook(QApplication& app);

    // Asks the window system for the drop shadow of a borderless window.
    // Where no compositor draws one nothing happens.
    static void ApplyDropShadow(QWidget* form);

    // Fills the button with `colour` and picks a readable text colour; while
    // disabled it takes the disabled look like any other button. A flat
    // button (one without a background) is left as it is.
    static void HighlightButton(QAbstractButton* button, QRgb colour);
    // White on the accent and alert colours, black on anything else.
    static QRgb TextColourOn(QRgb colour);
};
