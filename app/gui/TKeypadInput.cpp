/*
 * Turns clicks on on-screen keypad buttons into synthetic key press and release pairs for
 * whichever widget holds the keyboard focus. Wiring walks a widget tree and connects each button's
 * click to KeyClicked. KeyClicked maps the button's current label to Backspace, Enter or a run of
 * character keys, and all three paths end in one helper that sends the events.
 */
#include "app/gui/TKeypadInput.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace {

// Does nothing when no widget has focus. The events are sent synchronously, so the target has
// handled both the press and the release before this returns.
void sendKey(int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    if (target == nullptr) {
        return;
    }
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QApplication::sendEvent(target, &release);
}

}  // namespace

void TKeypadInput::WireButtons(const QList<QAbstractButton*>& Buttons) {
    for (QAbstractButton* button : Buttons) {
        if (button == nullptr) {
            continue;
        }
        // If the button could take focus, a click would move focus onto it and the keystrokes
        // would reach the button instead of the field being edited.
        button->setFocusPolicy(Qt::NoFocus);
        // The label is read at click time, so a relabelled button sends its new text. With the
        // button as the context object, the connection ends when the button is destroyed.
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [button] { KeyClicked(button->text()); });
    }
}

void TKeypadInput::WireButtonsIn(QWidget* Root) {
    if (Root == nullptr) {
        return;
    }
    if (auto* button = qobject_cast<QAbstractButton*>(Root)) {
        WireButtons({button});
    }
    for (QWidget* child : Root->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        WireButtonsIn(child);
    }
}

void TKeypadInput::KeyClicked(const QString& text) {
    if (text == QStringLiteral("←") ||
        text.compare(QStringLiteral("Backspace"), Qt::CaseInsensitive) == 0) {
        SendBackspace();
    } else if (text.compare(QStringLiteral("Enter"), Qt::CaseInsensitive) == 0) {
        SendEnter();
    } else {
        SendText(text);
    }
}

void TKeypadInput::SendText(const QString& S) {
    for (const QChar c : S) {
        // Only characters that a Latin keyboard has a key for; Qt's key codes
        // for them are their upper-case code points.
        if (c.unicode() < 0x20 || c.unicode() > 0xFF || c.unicode() == 0x7F) {
            continue;
        }
        // For example, 'a' is sent as Qt::Key_A with text "a" and no modifier, and 'A' as the same
        // key with Shift.
        const bool shifted = c.isUpper();
        sendKey(c.toUpper().unicode(), QString(c), shifted ? Qt::ShiftModifier : Qt::NoModifier);
    }
}

void TKeypadInput::SendBackspace() {
    sendKey(Qt::Key_Backspace, QString());
}

void TKeypadInput::SendEnter() {
    sendKey(Qt::Key_Return, QStringLiteral("\r"));
}
