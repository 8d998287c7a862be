// The module's templates: the data says what the windows are, and a window
// built from a template has each control at its ID, of its kind, with its
// text and state, at the pixels its dialog units give for the font.

#include "UiTest.h"

#include "platform/ComboBoxCtrl.h"
#include "platform/DialogBase.h"
#include "platform/IpAddressCtrl.h"
#include "platform/ListViewCtrl.h"
#include "platform/TreeViewCtrl.h"
#include "res/DialogTemplates.h"
#include "ui/controls/TextProgressCtrl.h"

#include <QCheckBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <cmath>
#include <set>
#include <string_view>
#include <vector>

namespace {

// The platform's rule, written out again so that the layer is checked
// against it rather than against itself.
struct ExpectedUnits {
    // Measures the 52 letters as one string, so the average width comes from the font itself.
    // Integer division is part of the rule and must stay integer.
    explicit ExpectedUnits(const QFont& font) {
        const QFontMetrics metrics(font);
        const int letters = metrics.horizontalAdvance(
            QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
        // The first division gives about twice the average letter width, the second halves it with
        // rounding up. A string 312 pixels wide gives 312 / 26 = 12, then 13 / 2 = 6; one 338 wide
        // gives 13, then 14 / 2 = 7.
        baseX = (letters / 26 + 1) / 2;
        // Leading is left out: the vertical base is the height of one line without the gap to the
        // next.
        baseY = metrics.ascent() + metrics.descent();
    }
    // A horizontal unit is a quarter of baseX. The divisor is a double so that halves survive
    // until lround, which rounds them away from zero: 5 units at baseX 6 are 7.5, so 8 pixels.
    int X(int units) const { return static_cast<int>(std::lround(units * baseX / 4.0)); }
    // A vertical unit is an eighth of baseY: 14 units at baseY 13 are 22.75, so 23 pixels.
    int Y(int units) const { return static_cast<int>(std::lround(units * baseY / 8.0)); }
    int baseX = 0;
    int baseY = 0;
};

// True when at least one bit of the mask is set. With a mask of several bits this does not mean
// that all are; the table tests compare the masked value itself for that.
bool HasStyle(const DialogControl& control, uint32_t style) {
    return (control.style & style) != 0;
}

// Whether the widget is the standard one of the control's kind.
bool IsOfKind(const QWidget* widget, ControlKind kind) {
    // There is no default case, so a kind not listed here ends at the final false. The casts
    // accept subclasses too, and a null widget is of no kind.
    switch (kind) {
    case ControlKind::PushButton:
        return dynamic_cast<const QPushButton*>(widget) != nullptr;
    case ControlKind::Label:
        return dynamic_cast<const QLabel*>(widget) != nullptr;
    case ControlKind::GroupBox:
        return dynamic_cast<const QGroupBox*>(widget) != nullptr;
    case ControlKind::Edit:
        return dynamic_cast<const QLineEdit*>(widget) != nullptr;
    case ControlKind::CheckBox:
        return dynamic_cast<const QCheckBox*>(widget) != nullptr;
    case ControlKind::DropDownList: {
        // Both combo kinds share one widget class, so only being editable tells them apart.
        // Without that half of the check a drop-down list would pass for a combo box.
        const auto* combo = dynamic_cast<const CComboBoxCtrl*>(widget);
        return combo != nullptr && !combo->isEditable();
    }
    case ControlKind::ComboBox: {
        const auto* combo = dynamic_cast<const CComboBoxCtrl*>(widget);
        return combo != nullptr && combo->isEditable();
    }
    case ControlKind::ListView:
        return dynamic_cast<const CListViewCtrl*>(widget) != nullptr;
    case ControlKind::TreeView:
        return dynamic_cast<const CTreeViewCtrl*>(widget) != nullptr;
    case ControlKind::IpAddress:
        return dynamic_cast<const CIpAddressCtrl*>(widget) != nullptr;
    case ControlKind::Progress:
        return dynamic_cast<const QProgressBar*>(widget) != nullptr;
    }
    return false;
}

// Returns the first control with the ID, as a pointer into the template's own data, or null if
// there is none. An ID means something only within its template: 2 is "Cancel" in 135 and "Close"
// in 4754.
const DialogControl* FindControl(const DialogTemplate& dialogTemplate, int id) {
    for (const DialogControl& control : dialogTemplate.controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

// The template's number as text, which gives each screenshot a file name of its own.
std::string TemplateName(const DialogTemplate& dialogTemplate) {
    return std::to_string(dialogTemplate.id);
}

// Adds nothing to the base fixture; it gives these tests their own suite name.
class DialogTemplateTest : public CUiTest {};

TEST_F(DialogTemplateTest, EveryTemplateIsFoundByItsIdAndNoOtherIs) {
    // Compared as a whole set, so both a missing template and an additional one fail. A new
    // template must be added here.
    const std::set<int> expected{102, 135, 1648, 4754, 4756, 4757, 4758, 4797};
    std::set<int> found;
    for (const DialogTemplate* dialogTemplate : AllDialogTemplates()) {
        found.insert(dialogTemplate->id);
        // Compares addresses, not contents. This also catches two templates with one ID, which the
        // set would merge: the lookup can return only one of the two.
        EXPECT_EQ(FindDialogTemplate(dialogTemplate->id), dialogTemplate);
    }
    EXPECT_EQ(found, expected);
    // A number next to a real one, so a lookup that took the nearest entry would show up here.
    EXPECT_EQ(FindDialogTemplate(103), nullptr);
}

// Each window's size, font, caption and style.
TEST_F(DialogTemplateTest, FramesHaveTheirSizesFontsAndCaptions) {
    struct Frame {
        int id;
        const char* caption;
        int cx, cy;
        std::string_view font;
        DialogStyle style;
    };
    // Sizes are in dialog units. The five popups carry a caption; the three child windows have an
    // empty one.
    const Frame frames[] = {
        {102, "Network Search", 443, 255, "Times New Roman", DialogStyle::Popup},
        {135, "NetCard Select", 314, 76, "Times New Roman", DialogStyle::Popup},
        {4757, "Login", 182, 88, "MS Sans Serif", DialogStyle::Popup},
        {4756, "", 162, 144, "MS Sans Serif", DialogStyle::Child},
        {4754, "Config", 610, 327, "Times New Roman", DialogStyle::Popup},
        {4758, "Config", 610, 249, "Times New Roman", DialogStyle::Popup},
        {1648, "", 472, 296, "Times New Roman", DialogStyle::Child},
        {4797, "", 422, 219, "Times New Roman", DialogStyle::Child},
    };
    for (const Frame& frame : frames) {
        SCOPED_TRACE(frame.id);
        const DialogTemplate* dialogTemplate = FindDialogTemplate(frame.id);
        // An ASSERT leaves the whole test, not just this row, because the lines below read through
        // the pointer.
        ASSERT_NE(dialogTemplate, nullptr);
        // An empty caption must be an empty string: EXPECT_STREQ tells "" from a null pointer.
        EXPECT_STREQ(dialogTemplate->caption, frame.caption);
        EXPECT_EQ(dialogTemplate->cx, frame.cx);
        EXPECT_EQ(dialogTemplate->cy, frame.cy);
        // The expected side is a string_view, so the characters are compared and not two pointers.
        EXPECT_EQ(dialogTemplate->fontName, frame.font);
        // The point size is the same for all eight windows and so has no column in the table.
        EXPECT_EQ(dialogTemplate->fontPoints, 8);
        EXPECT_EQ(dialogTemplate->style, frame.style);
    }
}

// The controls whose places are fixed, in dialog units.
TEST_F(DialogTemplateTest, GivenPlacesAreKept) {
    struct Place {
        int dialog = 0;
        int id = 0;
        ControlKind kind = ControlKind::PushButton;
        const char* text = "";
        DialogRect rect;
        uint32_t style = 0;
    };
    using namespace ControlStyle;
    // Rectangles are x, y, width, height relative to the window. The height of combo box 1006
    // includes its open list: 20 + 112 = 132 units, although window 135 is only 76 high.
    const Place places[] = {
        {102, 1572, ControlKind::PushButton, "Search", {8, 9, 50, 14}, kNone},
        {102, 1000, ControlKind::Progress, "", {65, 10, 200, 13}, kNone},
        {102,
         7025,
         ControlKind::PushButton,
         "Net Card Select",
         {290, 8, 95, 14},
         kDisabled | kHidden},
        {102,
         1379,
         ControlKind::ListView,
         "",
         {10, 28, 420, 217},
         kReport | kSingleSelection | kShowSelectionAlways | kBorder},
        {135, 7000, ControlKind::Label, "Name", {5, 23, 45, 8}, kNone},
        {135, 1006, ControlKind::ComboBox, "", {60, 20, 240, 112}, kVScroll},
        {135, 1, ControlKind::PushButton, "OK", {85, 45, 50, 14}, kDefault},
        {135, 2, ControlKind::PushButton, "Cancel", {185, 45, 50, 14}, kNone},
        {4754,
         1056,
         ControlKind::TreeView,
         "",
         {5, 5, 118, 312},
         kBorder | kHasButtons | kHasLines | kLinesAtRoot},
        {4754, 2, ControlKind::PushButton, "Close", {550, 305, 50, 14}, kNone},
        {4758,
         1056,
         ControlKind::TreeView,
         "",
         {5, 5, 118, 240},
         kBorder | kHasButtons | kHasLines | kLinesAtRoot},
        {4758, 2, ControlKind::PushButton, "Close", {550, 230, 50, 14}, kNone},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(std::to_string(place.dialog) + "/" + std::to_string(place.id));
        const DialogControl* control = FindControl(*FindDialogTemplate(place.dialog), place.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->kind, place.kind);
        EXPECT_STREQ(control->text, place.text);
        EXPECT_EQ(control->rect.x, place.rect.x);
        EXPECT_EQ(control->rect.y, place.rect.y);
        EXPECT_EQ(control->rect.cx, place.rect.cx);
        EXPECT_EQ(control->rect.cy, place.rect.cy);
        // Asks only that the listed bits are set; further bits in the template do not fail. A
        // style that must be absent needs its own check, as for "Cancel" below.
        EXPECT_EQ(control->style & place.style, place.style);
    }
    const DialogControl* cancel = FindControl(*FindDialogTemplate(135), 2);
    EXPECT_FALSE(HasStyle(*cancel, kDefault));
}

// Every control of the small windows and the two Ethernet pages (IDs written
// out, not taken from our names).
TEST_F(DialogTemplateTest, EveryControlIsThereWithItsKind) {
    // One control that must exist. Position and style are left to the other tests.
    struct Expected {
        int id;
        ControlKind kind;
        const char* text; // nullptr: not checked
        // Null means not checked here as well, so a row without a class name says nothing about
        // the control's class.
        const char* className = nullptr;
    };
    using K = ControlKind;
    const char* num = kClassNumEdit;
    std::vector<std::pair<int, std::vector<Expected>>> dialogs;
    dialogs.push_back({4757,
                       {{7000, K::Label, "Username:"},
                        {1440, K::Edit, ""},
                        {7001, K::Label, "Password:"},
                        {1441, K::Edit, ""},
                        {1, K::PushButton, "OK"},
                        {2, K::PushButton, "Cancel"}}});
    dialogs.push_back({4756,
                       {{7000, K::Label, "Old name"},
                        {1440, K::Edit, ""},
                        {7001, K::Label, "Old password"},
                        {1441, K::Edit, ""},
                        {7002, K::Label, "New name"},
                        {1443, K::Edit, ""},
                        {7003, K::Label, "New password"},
                        {1451, K::Edit, ""},
                        {1, K::PushButton, "Set into PLC"},
                        {2, K::PushButton, "Cancel"}}});
    // The 18 controls that the full page has once. The loop below adds six for each of eight
    // targets, which makes 66.
    std::vector<Expected> full{
        {1156, K::IpAddress, nullptr},  {1008, K::IpAddress, nullptr},
        {1009, K::IpAddress, nullptr},  {1007, K::Edit, "", num},
        {1319, K::CheckBox, "Enable"},  {1183, K::DropDownList, nullptr},
        {1084, K::CheckBox, "Enable"},  {1118, K::Edit, "", kClassMaskedEdit},
        {1111, K::Edit, "", num},       {1019, K::Edit, "", num},
        {1462, K::CheckBox, "Enable"},  {1227, K::DropDownList, nullptr},
        {1022, K::Edit, "", num},       {1112, K::Edit, "", num},
        {1397, K::CheckBox, "Enable"},  {1024, K::Edit, "", num},
        {5160, K::PushButton, "Write"}, {1649, K::PushButton, "Read"},
    };
    // The four arrays run in parallel: index k in each belongs to the same target, so an entry
    // must not be moved in one array alone.
    const int targetPorts[] = {1040, 1279, 10007, 10025, 1283, 1223, 1228, 1233};
    const int targetKeepAlives[] = {1278, 1280, 1281, 1282, 1660, 1412, 1003, 1090};
    const int targetTypes[] = {1437, 1440, 1443, 1446, 1449, 1452, 1455, 1458};
    const int targetTimeouts[] = {1001, 1002, 1004, 1005, 1015, 1018, 1017, 1020};
    static const char* const kEnableTexts[] = {"1. Enable", "2. Enable", "3. Enable", "4. Enable",
                                               "5. Enable", "6. Enable", "7. Enable", "8. Enable"};
    // Check boxes and addresses have consecutive IDs and are computed; the rest come from the
    // arrays. For k = 2 the six are 1304, 1642, 10007, 1281, 1443 and 1004, and the check box
    // reads "3. Enable".
    for (int k = 0; k < 8; ++k) {
        full.push_back({1302 + k, K::CheckBox, kEnableTexts[k]});
        full.push_back({1640 + k, K::IpAddress, nullptr});
        full.push_back({targetPorts[k], K::Edit, "", num});
        full.push_back({targetKeepAlives[k], K::Edit, "", num});
        full.push_back({targetTypes[k], K::DropDownList, nullptr});
        full.push_back({targetTimeouts[k], K::Edit, "", num});
    }
    dialogs.push_back({1648, full});
    // The compact page uses the IDs of the full page's first target: 1302, 1640, 1040, 1278 and
    // 1437. Some numbers change kind between windows: 1440 is an edit in 4757 and a drop-down
    // here.
    dialogs.push_back({4797,
                       {{1156, K::IpAddress, nullptr},
                        {1008, K::IpAddress, nullptr},
                        {1009, K::IpAddress, nullptr},
                        {1319, K::CheckBox, "Enable"},
                        {1183, K::DropDownList, nullptr},
                        {1019, K::Edit, "", num},
                        {1022, K::Edit, "", num},
                        {1440, K::DropDownList, nullptr},
                        {1111, K::Edit, "", num},
                        {1443, K::DropDownList, nullptr},
                        {1302, K::CheckBox, "Enable"},
                        {1446, K::DropDownList, nullptr},
                        {1040, K::Edit, "", num},
                        {1278, K::Edit, "", num},
                        {1640, K::IpAddress, nullptr},
                        {1437, K::DropDownList, nullptr},
                        {1649, K::PushButton, "Read"},
                        {5160, K::PushButton, "Write"}}});
    // Goes from the list to the template only. A control that the template has beyond the list is
    // not reported.
    for (const auto& [dialogId, controls] : dialogs) {
        const DialogTemplate& dialogTemplate = *FindDialogTemplate(dialogId);
        for (const Expected& expected : controls) {
            SCOPED_TRACE(std::to_string(dialogId) + "/" + std::to_string(expected.id));
            const DialogControl* control = FindControl(dialogTemplate, expected.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->kind, expected.kind);
            if (expected.text != nullptr) {
                EXPECT_STREQ(control->text, expected.text);
            }
            if (expected.className != nullptr) {
                ASSERT_NE(control->className, nullptr);
                EXPECT_STREQ(control->className, expected.className);
            }
        }
    }
}

TEST_F(DialogTemplateTest, ControlsHaveTheirStates) {
    using namespace ControlStyle;
    // Bits that must all be set, and bits that must all be clear. A bit named in neither mask is
    // left open.
    struct State {
        int dialog;
        int id;
        uint32_t set;
        uint32_t clear;
    };
    // The password edits are paired with the name edits beside them, which must not have the
    // password bit; a template that hid every edit's text would fail.
    const State states[] = {
        {4757, 1441, kPassword, kNone},
        {4757, 1440, kNone, kPassword},
        {4757, 1, kDefault, kNone},
        {4756, 1441, kPassword, kNone},
        {4756, 1451, kPassword, kNone},
        {4756, 1440, kNone, kPassword},
        {4756, 1443, kNone, kPassword},
        {4756, 1, kDefault, kHidden},
        {4756, 2, kHidden, kNone},
        {4797, 1183, kDisabled, kNone},
        {4797, 1440, kDisabled, kNone},
        {4797, 1443, kDisabled, kNone},
        {4797, 1446, kNone, kDisabled},
        {4797, 1437, kNone, kDisabled},
        {1648, 5160, kNone, kHidden | kDisabled},
        {1648, 1649, kNone, kHidden | kDisabled},
    };
    for (const State& state : states) {
        SCOPED_TRACE(std::to_string(state.dialog) + "/" + std::to_string(state.id));
        const DialogControl* control = FindControl(*FindDialogTemplate(state.dialog), state.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->style & state.set, state.set);
        // Any single bit left in the masked value fails: with kHidden | kDisabled, the button must
        // be neither hidden nor disabled.
        EXPECT_EQ(control->style & state.clear, 0u);
    }
    // Both pages hold a hidden "Reset PLC" and a hidden default "Exit".
    for (int page : {1648, 4797}) {
        SCOPED_TRACE(page);
        int resets = 0;
        int exits = 0;
        // These buttons are looked for by text and not by ID, so the test counts matches over all
        // controls.
        for (const DialogControl& control : FindDialogTemplate(page)->controls) {
            // A string_view makes the == below compare characters; two char pointers would be
            // compared as addresses.
            const std::string_view text = control.text;
            // The condition adds 0 or 1. Demanding exactly one at the end catches a missing
            // button, a visible one and a second hidden one.
            resets += text == "Reset PLC" && HasStyle(control, kHidden);
            exits += text == "Exit" && HasStyle(control, kHidden) && HasStyle(control, kDefault);
        }
        EXPECT_EQ(resets, 1);
        EXPECT_EQ(exits, 1);
    }
    // "Read" stands left of "Write" on the compact page.
    const DialogTemplate& compact = *FindDialogTemplate(4797);
    EXPECT_LT(FindControl(compact, 1649)->rect.x, FindControl(compact, 5160)->rect.x);
}

// Template data that a window could not show right: a repeated ID, a
// control outside the window, two visible controls on top of each other.
TEST_F(DialogTemplateTest, LayoutsAreSound) {
    // A drop-down shows one line until it opens; its open list may reach
    // past the window.
    auto closed = [](const DialogControl& c) {
        // Both combo kinds state the height of the open list in the template, so both need the
        // shorter rectangle.
        const bool dropDown =
            c.kind == ControlKind::DropDownList || c.kind == ControlKind::ComboBox;
        // Combo box 1006 in window 135 thus ends at 20 + 13 = 33 units instead of 132 and lies
        // inside the 76.
        return QRect(c.rect.x, c.rect.y, c.rect.cx, dropDown ? 13 : c.rect.cy);
    };
    for (const DialogTemplate* dialogTemplate : AllDialogTemplates()) {
        SCOPED_TRACE(dialogTemplate->id);
        // A control may touch the window's edge: contains accepts a rectangle that ends exactly
        // where this one does.
        const QRect client(0, 0, dialogTemplate->cx, dialogTemplate->cy);
        std::set<int> ids;
        std::vector<const DialogControl*> visible;
        for (const DialogControl& control : dialogTemplate->controls) {
            SCOPED_TRACE(control.id);
            // -1 is exempt and may stand on several controls; any other ID must be unique, or a
            // lookup would reach only one of them.
            if (control.id != -1) {
                EXPECT_TRUE(ids.insert(control.id).second) << "repeated ID";
            }
            EXPECT_TRUE(client.contains(closed(control))) << "outside the window";
            // Group boxes are drawn around other controls and would overlap them all, and a hidden
            // control covers nothing. Both have still passed the ID and edge checks above.
            if (control.kind != ControlKind::GroupBox &&
                !HasStyle(control, ControlStyle::kHidden)) {
                visible.push_back(&control);
            }
        }
        for (std::size_t i = 0; i < visible.size(); ++i) {
            // Starting after i takes each pair once and keeps a control from being compared with
            // itself. Controls that merely adjoin do not intersect.
            for (std::size_t j = i + 1; j < visible.size(); ++j) {
                EXPECT_FALSE(closed(*visible[i]).intersects(closed(*visible[j])))
                    << visible[i]->id << " overlaps " << visible[j]->id;
            }
        }
    }
}

TEST_F(DialogTemplateTest, WindowHasEveryControlAtItsIdAndPixelPlace) {
    for (const DialogTemplate* dialogTemplate : AllDialogTemplates()) {
        SCOPED_TRACE(dialogTemplate->id);
        CDialogBase window(dialogTemplate->id);
        ASSERT_TRUE(window.Create());
        // Taken from the window's own font, so the expected pixels follow whatever metrics that
        // font has on the machine running the test.
        const ExpectedUnits units(window.font());
        // With a base of zero every expected place would be 0, and the comparisons below would
        // prove nothing.
        ASSERT_GT(units.baseX, 0);
        ASSERT_GT(units.baseY, 0);
        // QWidget::size leaves out the window frame, so the template's size is that of the client
        // area. With bases 6 and 13, the 182 x 88 units of 4757 are 273 x 143 pixels.
        EXPECT_EQ(window.size(), QSize(units.X(dialogTemplate->cx), units.Y(dialogTemplate->cy)));
        EXPECT_EQ(window.GetWindowText(), dialogTemplate->caption);
        std::set<int> seen;
        for (const DialogControl& control : dialogTemplate->controls) {
            // A control with -1 has no ID to be looked up by. For a repeated ID only the first
            // control is compared, since one lookup cannot return both.
            if (control.id == -1 || !seen.insert(control.id).second) {
                continue;
            }
            SCOPED_TRACE(control.id);
            QWidget* widget = window.GetDlgItem(control.id);
            ASSERT_NE(widget, nullptr);
            // x() and y() count from the direct parent, so the places below hold only if no other
            // widget lies between.
            EXPECT_EQ(widget->parentWidget(), &window);
            EXPECT_TRUE(IsOfKind(widget, control.kind));
            EXPECT_EQ(widget->x(), units.X(control.rect.x));
            EXPECT_EQ(widget->y(), units.Y(control.rect.y));
            // Width is rounded on its own, not as the distance between two rounded edges. At baseX
            // 6, x 5 and width 45 give 8 and 68, so the right edge is at 76, though 50 units are
            // 75.
            EXPECT_EQ(widget->width(), units.X(control.rect.cx));
            if (control.kind == ControlKind::DropDownList ||
                control.kind == ControlKind::ComboBox) {
                // The closed widget is lower than the template's height, which includes the list,
                // so only bounds are checked.
                EXPECT_GT(widget->height(), 0);
                EXPECT_LE(widget->height(), units.Y(control.rect.cy));
            } else {
                EXPECT_EQ(widget->height(), units.Y(control.rect.cy));
            }
            // Only a text given by the template is compared; a control without one may show
            // something of its own.
            if (*control.text != '\0') {
                EXPECT_EQ(window.GetDlgItemText(control.id), control.text);
            }
            // Compared as equal truth values, so a control disabled without the style fails just
            // as one enabled in spite of it.
            EXPECT_EQ(window.IsDlgItemEnabled(control.id),
                      !HasStyle(control, ControlStyle::kDisabled));
            EXPECT_EQ(window.IsDlgItemShown(control.id), !HasStyle(control, ControlStyle::kHidden));
            // Goes by the widget and not by the kind, so every line edit is covered, and one
            // without the password style must not mask its text.
            if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
                EXPECT_EQ(edit->echoMode() == QLineEdit::Password,
                          HasStyle(control, ControlStyle::kPassword));
            }
            if (auto* button = dynamic_cast<QPushButton*>(widget)) {
                EXPECT_EQ(button->isDefault(), HasStyle(control, ControlStyle::kDefault));
            }
        }
        // An unknown ID must give null and not some other widget.
        EXPECT_EQ(window.GetDlgItem(99999), nullptr);
    }
}

// A configuration window shows its Ethernet page right of its tree, 200
// pixels in, from the top of its client area to 60 pixels above the bottom:
// the whole page lies inside that area.
TEST_F(DialogTemplateTest, EthernetPagesFitTheAreaTheirWindowGivesThem) {
    for (const auto& [windowId, pageId] : {std::pair{IDD_CONFIG, IDD_ETHERNET_FULL},
                                           std::pair{IDD_CONFIG_Q7, IDD_ETHERNET_COMPACT}}) {
        SCOPED_TRACE(pageId);
        CDialogBase window(windowId);
        ASSERT_TRUE(window.Create());
        // Declared after its parent window and so destroyed before it. A Qt parent deletes the
        // children it still has, which must not happen to an object on the stack.
        CDialogBase page(pageId, &window);
        ASSERT_TRUE(page.Create());
        // In the page's own coordinates, hence from 0, 0. With bases 6 and 13, window 4754 is 915
        // x 531 pixels and leaves 715 x 471. Page 1648 is 708 x 481: the page itself may be taller
        // than the area, as only its controls are measured.
        const QRect area(0, 0, window.width() - 200, window.height() - 60);
        // No ID is skipped here, unlike in the pixel test: each control, hidden ones included,
        // must be found and must fit.
        for (const DialogControl& control : page.GetTemplate()->controls) {
            SCOPED_TRACE(control.id);
            const QWidget* widget = page.GetDlgItem(control.id);
            ASSERT_NE(widget, nullptr);
            EXPECT_TRUE(area.contains(widget->geometry()));
        }
    }
}

// A look at every template, plain as it is built: the PNGs land in the
// build folder's screenshots.
TEST_F(DialogTemplateTest, EveryTemplateRendersToPng) {
    for (const DialogTemplate* dialogTemplate : AllDialogTemplates()) {
        SCOPED_TRACE(dialogTemplate->id);
        CDialogBase window(dialogTemplate->id);
        // Has to come before Create, so that the class is known when the controls are built.
        window.UseControlClass<CTextProgressCtrl>(kClassTextProgress);
        ASSERT_TRUE(window.Create());
        window.ShowWindow(true);
        // Waits until the window system has really shown the window; a grab before that could come
        // too early.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QImage image = window.grab().toImage();
        ASSERT_FALSE(image.isNull());
        // The image is in device pixels: at a ratio of 2, a window of 273 x 143 gives 546 x 286.
        EXPECT_EQ(image.size(), window.size() * image.devicePixelRatio());
        // Something besides the face colour was drawn.
        const QRgb face = image.pixel(0, 0);
        int others = 0;
        // Every third pixel in both directions is enough and reads about a ninth of the image. A
        // 273 x 143 image gives 91 x 48 = 4368 samples, of which more than 50 must differ from the
        // top left pixel.
        for (int y = 0; y < image.height(); y += 3) {
            for (int x = 0; x < image.width(); x += 3) {
                others += image.pixel(x, y) != face;
            }
        }
        EXPECT_GT(others, 50);
        // save returns false when the file cannot be written, so a missing screenshot fails the
        // test.
        EXPECT_TRUE(image.save(ScreenshotPath("template-" + TemplateName(*dialogTemplate))));
    }
}

} // namespace
