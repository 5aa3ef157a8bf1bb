#pragma once

#include <QList>
#include <QString>

class QAbstractButton;
class QWidget;

// The on-screen keypad: a click on a wired button becomes key strokes for the
// widget that has the keyboard focus, so typing and clicking behave alike.
// Wired buttons never take the focus themselves.
class TKeypadInput {
  public:
    static void WireButtons(const QList<QAbstractButton*>& Buttons);
    // `Root` when it is a button, then every button under it, depth first.
    static void WireButtonsIn(QWidget* Root);

    // "←" or "Backspace" → Backspace, "Enter" → Enter (case ignored), any
    // other text → its characters.
    static void KeyClicked(const QString& text);
    static void SendText(const QString& S);
    static void SendBackspace();
    static void SendEnter();
};
