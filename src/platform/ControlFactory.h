#pragma once
// The standard widget of each control kind, and the kind's styles applied to
// a widget (standard or a plugged-in subclass of the standard one).

#include "res/DialogTemplate.h"

#include <functional>
#include <string>

class QWidget;

QWidget* CreateStandardControl(const DialogControl& control, QWidget* parent);

// The system's own control classes, known to every window by the class name
// its templates give: a window builds such a control with the class's factory
// unless it registered a factory of its own for the name. Registered once per
// class before the first window is built (the classes do it as the module is
// loaded); read on the user-interface thread only.
using ControlClassFactory = std::function<QWidget*(QWidget* parent)>;
void RegisterControlClassForAllWindows(const std::string& className, ControlClassFactory factory);
// Nullptr when no class of that name is registered.
QWidget* CreateRegisteredControl(const std::string& className, QWidget* parent);

// Only what belongs to the kind: password echo, default button, list and
// tree options, label alignment, border. Place, enable and show state are the
// dialog's part.
void ApplyControlKindStyle(QWidget* widget, const DialogControl& control);

// Whether the template's height is that of the open list, the closed control
// taking its natural height.
bool HasDropDownList(ControlKind kind);
