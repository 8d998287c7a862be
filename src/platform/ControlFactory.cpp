/*
 * Builds dialog controls in two ways: by class name, from factories registered in one shared map,
 * or by kind, as a standard widget. CreateStandardControl ends by handing the new widget to
 * ApplyControlKindStyle, which picks the settings by the widget's actual type and not by the kind,
 * so a subclass made elsewhere gets the same treatment. Only the edit field of a combo box is
 * decided by the kind, since both drop-down kinds share one class.
 */
#include "platform/ControlFactory.h"

#include "platform/ComboBoxCtrl.h"
#include "platform/ControlBorder.h"
#include "platform/IpAddressCtrl.h"
#include "platform/ListViewCtrl.h"
#include "platform/TreeViewCtrl.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <map>
#include <utility>

namespace {

// Created on first use, so classes may register while static objects are still being set up, in
// any order.
std::map<std::string, ControlClassFactory>& RegisteredControlClasses() {
    static std::map<std::string, ControlClassFactory> classes;
    return classes;
}

bool Has(const DialogControl& control, uint32_t style) {
    // With more than one bit in style, a single match is enough.
    return (control.style & style) != 0;
}

void ApplyBorder(QFrame* frame, const DialogControl& control) {
    frame->setFrameShape(Has(control, ControlStyle::kBorder) ? QFrame::StyledPanel
                                                             : QFrame::NoFrame);
}

} // namespace

void RegisterControlClassForAllWindows(const std::string& className, ControlClassFactory factory) {
    // A second factory for the same name replaces the first.
    RegisteredControlClasses()[className] = std::move(factory);
}

QWidget* CreateRegisteredControl(const std::string& className, QWidget* parent) {
    const auto& classes = RegisteredControlClasses();
    const auto found = classes.find(className);
    // An empty factory counts as none; find, unlike [], adds no entry for an unknown name.
    return found != classes.end() && found->second ? found->second(parent) : nullptr;
}

bool HasDropDownList(ControlKind kind) {
    return kind == ControlKind::DropDownList || kind == ControlKind::ComboBox;
}

QWidget* CreateStandardControl(const DialogControl& control, QWidget* parent) {
    // Stays null for a kind outside the cases; the casts in ApplyControlKindStyle then all fail
    // and null is returned.
    QWidget* widget = nullptr;
    switch (control.kind) {
    case ControlKind::PushButton:
        widget = new QPushButton(parent);
        break;
    case ControlKind::Label:
        widget = new QLabel(parent);
        break;
    case ControlKind::GroupBox:
        widget = new QGroupBox(parent);
        break;
    case ControlKind::Edit:
        widget = new QLineEdit(parent);
        break;
    case ControlKind::CheckBox:
        widget = new QCheckBox(parent);
        break;
    case ControlKind::DropDownList:
    case ControlKind::ComboBox:
        widget = new CComboBoxCtrl(parent);
        break;
    case ControlKind::ListView:
        widget = new CListViewCtrl(parent);
        break;
    case ControlKind::TreeView:
        widget = new CTreeViewCtrl(parent);
        break;
    case ControlKind::IpAddress:
        widget = new CIpAddressCtrl(parent);
        break;
    case ControlKind::Progress:
        widget = new QProgressBar(parent);
        break;
    }
    ApplyControlKindStyle(widget, control);
    return widget;
}

void ApplyControlKindStyle(QWidget* widget, const DialogControl& control) {
    // Kept apart from the chain below, so a control that takes its border this way can also get
    // the settings of its widget type.
    if (auto* bordered = dynamic_cast<IControlBorder*>(widget)) {
        bordered->SetBorder(Has(control, ControlStyle::kBorder));
    }
    if (auto* button = dynamic_cast<QPushButton*>(widget)) {
        // The dialog decides what Enter presses; the button only shows it.
        button->setAutoDefault(false);
        button->setDefault(Has(control, ControlStyle::kDefault));
    } else if (auto* label = dynamic_cast<QLabel*>(widget)) {
        // Markup in a text, such as "<b>", is shown as typed.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        // Static texts start at the top of their rectangle.
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    } else if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
        edit->setEchoMode(Has(control, ControlStyle::kPassword) ? QLineEdit::Password
                                                                : QLineEdit::Normal);
        edit->setFrame(Has(control, ControlStyle::kBorder));
    } else if (auto* own = dynamic_cast<CComboBoxCtrl*>(widget)) {
        // Tested before QComboBox, its base class: SetEditable also removes the completer, which
        // setEditable on the base would leave in place.
        own->SetEditable(control.kind == ControlKind::ComboBox);
    } else if (auto* combo = dynamic_cast<QComboBox*>(widget)) {
        combo->setEditable(control.kind == ControlKind::ComboBox);
    } else if (auto* list = dynamic_cast<CListViewCtrl*>(widget)) {
        list->SetSingleSelection(Has(control, ControlStyle::kSingleSelection));
        list->SetShowSelectionAlways(Has(control, ControlStyle::kShowSelectionAlways));
        ApplyBorder(list, control);
    } else if (auto* tree = dynamic_cast<CTreeViewCtrl*>(widget)) {
        tree->SetLinesAtRoot(Has(control, ControlStyle::kLinesAtRoot));
        ApplyBorder(tree, control);
    } else if (auto* progress = dynamic_cast<QProgressBar*>(widget)) {
        progress->setTextVisible(false);
        progress->setRange(0, 100);
        progress->setValue(0);
    }
}
