#include "platform/ComboBoxCtrl.h"

#include "platform/QtText.h"

#include <QLineEdit>

#include <algorithm>

CComboBoxCtrl::CComboBoxCtrl(QWidget* parent) : QComboBox(parent) {
    setInsertPolicy(QComboBox::NoInsert);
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
