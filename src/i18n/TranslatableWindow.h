#pragma once
// What the translator needs of a window: the text of a child control by its
// ID, and the caption. The Qt dialog base implements it; tests use a fake.

#include <string>

class ITranslatableWindow {
public:
    virtual ~ITranslatableWindow() = default;
    // Empty when the window has no child with this ID.
    virtual std::string GetDlgItemText(int id) const = 0;
    virtual void SetDlgItemText(int id, const std::string& text) = 0;
    virtual std::string GetWindowText() const = 0;
    virtual void SetWindowText(const std::string& text) = 0;
};
