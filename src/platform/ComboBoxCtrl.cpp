#include "platform/ComboBoxCtrl.h"

#include "platform/QtText.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>

#include <algorithm>

CComboBoxCtrl::CComboBoxCtrl(QWidget* parent) : QComboBox(parent) {
    setInsertPolicy(QComboBox::NoInsert);
}

void CComboBoxCtrl::SetEditable(bool editable) {
    setEditable(editable);
    // A completion would turn typed text into an entry's; typing chooses nothing.
    if (editable) {
        setCompleter(nullptr);
    }
}

void CComboBoxCtrl::keyPressEvent(QKeyEvent* event) {
    // The edit field would take Enter as a choice of what was typed and keep
    // it from the dialog; the open list takes its own keys before this.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        event->ignore();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void CComboBoxCtrl::focusOutEvent(QFocusEvent* event) {
    // Leaving the edit field finishes its editing, which would choose the
    // entry that the typed text matches.
    const QSignalBlocker quiet(lineEdit());
    QComboBox::focusOutEvent(event);
}

int CComboBoxCtrl::AddString(const std::string& text) {
    return InsertString(count(), text);
}

int CComboBoxCtrl::InsertString(int index, const std::string& text) {
    // Qt chooses the first entry added to an empty list; undo that.
    const int chosen = currentIndex();
    const QString editText = isEditable() ? currentText() : QString();
    const int position = std::clamp(index, 0, count());
    insertItem(position, ToQString(text));
    if (chosen < 0) {
        setCurrentIndex(-1);
        if (isEditable()) {
            setEditText(editText);
        }
    }
    return position;
}

std::string CComboBoxCtrl::GetLBText(int index) const {
    if (index < 0 || index >= count()) {
        return {};
    }
    return FromQString(itemText(index));
}

int CComboBoxCtrl::SetCurSel(int index) {
    if (index < 0 || index >= count()) {
        setCurrentIndex(-1);
        return -1;
    }
    setCurrentIndex(index);
    return index;
}

void CComboBoxCtrl::ResetContent() {
    clear();
}

std::string CComboBoxCtrl::GetControlText() const {
    return FromQString(currentText());
}

void CComboBoxCtrl::SetControlText(const std::string& text) {
    if (isEditable()) {
        setEditText(ToQString(text));
    }
}
