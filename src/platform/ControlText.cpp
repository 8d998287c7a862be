/*
 * Reads and writes a control's text through the same chain of type tests, so both directions use
 * the same property of a widget. IControlText is asked first, because a class such as
 * CComboBoxCtrl matches none of the later tests and would fall through to the window title.
 */
#include "platform/ControlText.h"

#include "platform/QtText.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

std::string GetControlText(const QWidget* control) {
    if (control == nullptr) {
        return {};
    }
    if (const auto* own = dynamic_cast<const IControlText*>(control)) {
        return own->GetControlText();
    }
    if (const auto* edit = dynamic_cast<const QLineEdit*>(control)) {
        return FromQString(edit->text());
    }
    // Covers push buttons and check boxes alike.
    if (const auto* button = dynamic_cast<const QAbstractButton*>(control)) {
        return FromQString(button->text());
    }
    if (const auto* label = dynamic_cast<const QLabel*>(control)) {
        return FromQString(label->text());
    }
    if (const auto* group = dynamic_cast<const QGroupBox*>(control)) {
        return FromQString(group->title());
    }
    return FromQString(control->windowTitle());
}

void SetControlText(QWidget* control, const std::string& text) {
    if (control == nullptr) {
        return;
    }
    if (auto* own = dynamic_cast<IControlText*>(control)) {
        // A control may ignore the text: CComboBoxCtrl takes it only when it has an edit field.
        own->SetControlText(text);
    } else if (auto* edit = dynamic_cast<QLineEdit*>(control)) {
        edit->setText(ToQString(text));
    } else if (auto* button = dynamic_cast<QAbstractButton*>(control)) {
        button->setText(ToQString(text));
    } else if (auto* label = dynamic_cast<QLabel*>(control)) {
        label->setText(ToQString(text));
    } else if (auto* group = dynamic_cast<QGroupBox*>(control)) {
        group->setTitle(ToQString(text));
    } else {
        control->setWindowTitle(ToQString(text));
    }
}
