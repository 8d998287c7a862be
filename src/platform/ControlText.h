#pragma once
// The text of a control, whatever its kind: a button's or label's text, an
// edit field's contents, a group's title, a drop-down's chosen entry, an
// address field's dotted address. A control class of our own whose text is
// not one of the standard widgets' implements IControlText.

#include <string>

class QWidget;

class IControlText {
public:
    virtual ~IControlText() = default;
    virtual std::string GetControlText() const = 0;
    virtual void SetControlText(const std::string& text) = 0;
};

// Empty for no control. Kinds without a visible text (lists, trees, progress
// bars) keep the text they were given without showing it.
std::string GetControlText(const QWidget* control);
void SetControlText(QWidget* control, const std::string& text);
