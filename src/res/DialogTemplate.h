#pragma once
// A dialog template as plain data: what the windowing layer needs to build a
// window and its controls. Places and sizes are in dialog units, which the
// windowing layer turns into pixels from the template font's metrics, so a
// layout keeps its proportions whatever font the system resolves.

#include <cstdint>
#include <span>

enum class ControlKind {
    PushButton,
    Label,
    GroupBox,
    Edit,
    CheckBox,
    DropDownList, // choice from a list only
    ComboBox,     // edit field with a drop-down list
    ListView,
    TreeView,
    IpAddress,
    Progress,
};

// Control styles, combined as bits.
namespace ControlStyle {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kDisabled = 1u << 0;
inline constexpr uint32_t kHidden = 1u << 1;
inline constexpr uint32_t kTabStop = 1u << 2;
inline constexpr uint32_t kBorder = 1u << 3;
inline constexpr uint32_t kDefault = 1u << 4;  // the default push button
inline constexpr uint32_t kPassword = 1u << 5; // an edit that hides what is typed
inline constexpr uint32_t kVScroll = 1u << 7;
// List views.
inline constexpr uint32_t kReport = 1u << 12;
inline constexpr uint32_t kSingleSelection = 1u << 13;
inline constexpr uint32_t kShowSelectionAlways = 1u << 14;
// Tree views.
inline constexpr uint32_t kHasButtons = 1u << 16;
inline constexpr uint32_t kHasLines = 1u << 17;
inline constexpr uint32_t kLinesAtRoot = 1u << 18;
} // namespace ControlStyle

enum class DialogStyle {
    Popup, // a window of its own: caption bar, system menu, modal frame
    Child, // a page inside another window: no caption, no border
};

struct DialogRect {
    int x = 0;
    int y = 0;
    int cx = 0;
    int cy = 0;
};

struct DialogControl {
    int id = 0; // -1 for a label that nothing refers to
    ControlKind kind = ControlKind::Label;
    const char* text = "";
    DialogRect rect;
    uint32_t style = ControlStyle::kNone;
    // The control class that a window plugs in for this control (for example
    // "CNumEdit2"); nullptr, or a class the window does not know, gives the
    // standard control of the kind.
    const char* className = nullptr;
};

struct DialogTemplate {
    int id = 0;
    const char* caption = "";
    int cx = 0; // client area, dialog units
    int cy = 0;
    const char* fontName = "";
    int fontPoints = 8;
    DialogStyle style = DialogStyle::Popup;
    std::span<const DialogControl> controls;
};
