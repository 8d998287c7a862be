#pragma once
// How a Qt key press maps onto the character messages of the platform the
// edit controls were made for: which presses type text, and which editing
// keys are plain moves of the caret or the selection.

#include <QKeyEvent>
#include <QString>

// Printable text typed without Ctrl, Alt or Meta (the keypad counts).
inline bool IsTypedText(const QKeyEvent& event) {
    if (event.text().isEmpty() ||
        (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0) {
        return false;
    }
    for (const QChar character : event.text()) {
        if (character.unicode() < 0x20 || character.unicode() == 0x7F) {
            return false;
        }
    }
    return true;
}

// A press with Alt or Meta held: the platform's system keys (menus, access
// keys, the window manager's), which type nothing into an edit.
inline bool IsSystemKey(const QKeyEvent& event) {
    return (event.modifiers() & (Qt::AltModifier | Qt::MetaModifier)) != 0;
}

inline bool IsEnterKey(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter;
}

// Keys that move the caret or the selection and never change the text.
inline bool IsCaretKey(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return true;
    default:
        return event.matches(QKeySequence::SelectAll);
    }
}

inline bool IsModifierKey(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}
