#pragma once
// The standard widget of each control kind, and the kind's styles applied to
// a widget (standard or a plugged-in subclass of the standard one).

#include "res/DialogTemplate.h"

class QWidget;

QWidget* CreateStandardControl(const DialogControl& control, QWidget* parent);

// Only what belongs to the kind: password echo, default button, list and
// tree options, label alignment, border. Place, enable and show state are the
// dialog's part.
void ApplyControlKindStyle(QWidget* widget, const DialogControl& control);

// Whether the template's height is that of the open list, the closed control
// taking its natural height.
bool HasDropDownList(ControlKind kind);
