/*
 * Lays out eight dialogs as compile-time constants and looks them up by numeric id. Small helpers
 * turn an id, a text and a rectangle into a control with the usual styles of its kind. Short
 * dialogs list their controls in plain arrays, while the two Ethernet pages compute theirs in
 * lambdas that run during compilation. Each template only views its control array, and one table
 * of pointers to the templates serves both lookup functions. Nothing is built or changed at run
 * time, so the pointers and spans handed out stay valid for the whole run.
 */
#include "res/DialogTemplates.h"

#include "res/ResourceIds.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

using namespace ControlStyle;

constexpr const char* kTimesNewRoman = "Times New Roman";
constexpr const char* kMsSansSerif = "MS Sans Serif";

// The tab stop is added here for every push button, including those passed in as disabled or
// hidden, so callers name only the extra styles.
constexpr DialogControl Button(int id, const char* text, DialogRect rect, uint32_t style = 0) {
    return {id, ControlKind::PushButton, text, rect, style | kTabStop};
}

// Adds no style of its own, so a label takes no tab stop.
constexpr DialogControl Label(int id, const char* text, DialogRect rect, uint32_t style = 0) {
    return {id, ControlKind::Label, text, rect, style};
}

constexpr DialogControl Group(int id, const char* text, DialogRect rect) {
    return {id, ControlKind::GroupBox, text, rect, kNone};
}

// The field starts empty. Border and tab stop are added to whatever style the caller passes.
constexpr DialogControl Edit(int id, DialogRect rect, uint32_t style = 0,
                             const char* className = nullptr) {
    return {id, ControlKind::Edit, "", rect, style | kBorder | kTabStop, className};
}

// The kind stays Edit, so a window that does not know the class still gets a plain edit field
// under the same id.
constexpr DialogControl NumEdit(int id, DialogRect rect) {
    return Edit(id, rect, kNone, kClassNumEdit);
}

constexpr DialogControl Check(int id, const char* text, DialogRect rect, uint32_t style = 0) {
    return {id, ControlKind::CheckBox, text, rect, style | kTabStop};
}

// The height of a drop-down's rectangle is that of its open list.
constexpr DialogControl DropDown(int id, DialogRect rect, uint32_t style = 0) {
    // Scroll bar and tab stop are fixed here; a caller adds only states such as kDisabled.
    return {id, ControlKind::DropDownList, "", rect, style | kVScroll | kTabStop};
}

// Sets no border, unlike Edit, and takes no extra styles, so an address field cannot start
// disabled or hidden without a new parameter.
constexpr DialogControl IpField(int id, DialogRect rect) {
    return {id, ControlKind::IpAddress, "", rect, kTabStop};
}

// A fixed-capacity list that Add fills during compilation, for layouts computed with rows and
// loops. N must equal the number of Add calls: one too many fails in Add, one too few in the
// static_assert that follows each list.
template <std::size_t N> struct ControlList {
    std::array<DialogControl, N> items{};
    std::size_t count = 0;
    // Past the capacity this stops constant evaluation, so a wrong count is a
    // compile error.
    constexpr void Add(const DialogControl& control) { items.at(count++) = control; }
};

// --- Network Search (102) -------------------------------------------------

constexpr std::array kNetworkSearchControls{
    Button(IDC_SEARCH, "Search", {8, 9, 50, 14}),
    DialogControl{IDC_SEARCH_PROGRESS,
                  ControlKind::Progress,
                  "",
                  {65, 10, 200, 13},
                  kBorder,
                  kClassTextProgress},
    Button(IDC_NETCARD_SELECT, "Net Card Select", {290, 8, 95, 14}, kDisabled | kHidden),
    DialogControl{IDC_DEVICE_LIST,
                  ControlKind::ListView,
                  "",
                  {10, 28, 420, 217},
                  kReport | kSingleSelection | kShowSelectionAlways | kBorder | kTabStop},
};

// --- NetCard Select (135) -------------------------------------------------

constexpr std::array kNetCardSelectControls{
    Label(IDC_NETCARD_NAME_LABEL, "Name", {5, 23, 45, 8}),
    DialogControl{
        IDC_NETCARD_ADAPTERS, ControlKind::ComboBox, "", {60, 20, 240, 112}, kVScroll | kTabStop},
    Button(IDOK, "OK", {85, 45, 50, 14}, kDefault),
    Button(IDCANCEL, "Cancel", {185, 45, 50, 14}),
};

// --- Login (4757) ---------------------------------------------------------

constexpr std::array kLoginControls{
    Label(IDC_LOGIN_USER_LABEL, "Username:", {14, 17, 42, 8}),
    Edit(IDC_LOGIN_USER, {60, 15, 106, 12}),
    Label(IDC_LOGIN_PASSWORD_LABEL, "Password:", {14, 37, 42, 8}),
    Edit(IDC_LOGIN_PASSWORD, {60, 35, 106, 12}, kPassword),
    Button(IDOK, "OK", {30, 62, 50, 14}, kDefault),
    Button(IDCANCEL, "Cancel", {102, 62, 50, 14}),
};

// --- Set Password page (4756) ---------------------------------------------

// The labels reach up to their fields and the button is wide enough for
// the longer wordings of a translation.
constexpr std::array kSetPasswordControls{
    Label(IDC_OLD_NAME_LABEL, "Old name", {10, 14, 55, 8}),
    Edit(IDC_OLD_NAME, {66, 12, 86, 12}),
    Label(IDC_OLD_PASSWORD_LABEL, "Old password", {10, 34, 55, 8}),
    Edit(IDC_OLD_PASSWORD, {66, 32, 86, 12}, kPassword),
    Label(IDC_NEW_NAME_LABEL, "New name", {10, 54, 55, 8}),
    Edit(IDC_NEW_NAME, {66, 52, 86, 12}),
    Label(IDC_NEW_PASSWORD_LABEL, "New password", {10, 74, 55, 8}),
    Edit(IDC_NEW_PASSWORD, {66, 72, 86, 12}, kPassword),
    Button(IDOK, "Set into PLC", {46, 100, 70, 14}, kDefault),
    Button(IDCANCEL, "Cancel", {56, 122, 50, 14}, kHidden),
};

// --- Configuration windows (4754, 4758) -----------------------------------

constexpr uint32_t kConfigTreeStyle = kBorder | kHasButtons | kHasLines | kLinesAtRoot | kTabStop;

// The tree ends at x 123 and the button starts at x 550 near the bottom edge, which leaves the
// area to the right of the tree free.
constexpr std::array kConfigControls{
    DialogControl{IDC_CONFIG_TREE, ControlKind::TreeView, "", {5, 5, 118, 312}, kConfigTreeStyle},
    Button(IDCANCEL, "Close", {550, 305, 50, 14}),
};

// Same ids, columns and widths as kConfigControls, only lower: the tree is 72 units shorter and
// the button sits 75 higher, to fit a height of 249 instead of 327.
constexpr std::array kConfigQ7Controls{
    DialogControl{IDC_CONFIG_TREE, ControlKind::TreeView, "", {5, 5, 118, 240}, kConfigTreeStyle},
    Button(IDCANCEL, "Close", {550, 230, 50, 14}),
};

// --- Ethernet page, full variant (1648) -----------------------------------
// Left: the local settings. Right: the TCP and UDP servers with Read and
// Write below them. Bottom: the eight targets, one row each under a single
// line of column headings.
//
// A configuration window gives its page the client area less 60 pixels at
// the bottom, which is shorter than the page's own height; both pages keep
// their controls clear of that last strip.

constexpr int kRowPitch = 14;
constexpr int kLabelDrop = 2; // a label's text sits level with its field's
// Check boxes are 10 high and fields 12, so one unit down centres them; labels are 8 high and need
// two.
constexpr int kCheckDrop = 1;

// Indexed together with the target id arrays, so the text at k must carry the number k + 1. More
// enable ids than texts would read past the end, which stops compilation.
constexpr std::array<const char*, 8> kTargetEnableTexts{
    "1. Enable", "2. Enable", "3. Enable", "4. Enable",
    "5. Enable", "6. Enable", "7. Enable", "8. Enable",
};

// The lambda is called on the spot, so the finished list is a constant. The capacity is the sum of
// its parts: 17 local controls, 12 for TCP, 7 for UDP, 4 buttons, 6 for the target box and
// headings, and 8 rows of 8, which makes 110.
constexpr auto kEthernetFull = [] {
    ControlList<110> list;

    constexpr int localLabelX = 12;
    constexpr int localFieldX = 84;
    // Gives the top of a field: row 0 is at 16 and row 7 at 16 + 7 * 14 = 114. That last field
    // ends at 126, inside the group box, which ends at 132. A ninth row would need a taller box.
    auto localRow = [](int row) { return 16 + row * kRowPitch; };
    list.Add(Group(IDC_FULL_LOCAL_GROUP, "Local", {5, 4, 230, 128}));
    list.Add(
        Label(IDC_FULL_IP_LABEL, "IP Address", {localLabelX, localRow(0) + kLabelDrop, 68, 8}));
    list.Add(IpField(IDC_ETH_IP, {localFieldX, localRow(0), 100, 12}));
    list.Add(
        Label(IDC_FULL_MASK_LABEL, "Subnet Mask", {localLabelX, localRow(1) + kLabelDrop, 68, 8}));
    list.Add(IpField(IDC_ETH_MASK, {localFieldX, localRow(1), 100, 12}));
    list.Add(Label(IDC_FULL_GATEWAY_LABEL, "Default Gateway",
                   {localLabelX, localRow(2) + kLabelDrop, 68, 8}));
    list.Add(IpField(IDC_ETH_GATEWAY, {localFieldX, localRow(2), 100, 12}));
    list.Add(
        Label(IDC_FULL_WEB_PORT_LABEL, "Web Port", {localLabelX, localRow(3) + kLabelDrop, 68, 8}));
    list.Add(NumEdit(IDC_FULL_WEB_PORT, {localFieldX, localRow(3), 50, 12}));
    list.Add(
        Label(IDC_FULL_DHCP_LABEL, "DHCP Server", {localLabelX, localRow(4) + kLabelDrop, 68, 8}));
    list.Add(Check(IDC_ETH_DHCP, "Enable", {localFieldX, localRow(4) + kCheckDrop, 60, 10}));
    list.Add(
        Label(IDC_FULL_PROTOCOL_LABEL, "Protocol", {localLabelX, localRow(5) + kLabelDrop, 68, 8}));
    list.Add(DropDown(IDC_ETH_PROTOCOL, {localFieldX, localRow(5), 100, 60}));
    list.Add(Label(IDC_FULL_WEB_SERVER_LABEL, "Web Server",
                   {localLabelX, localRow(6) + kLabelDrop, 68, 8}));
    list.Add(Check(IDC_FULL_WEB_SERVER, "Enable", {localFieldX, localRow(6) + kCheckDrop, 60, 10}));
    list.Add(
        Label(IDC_FULL_MAC_LABEL, "MAC Address", {localLabelX, localRow(7) + kLabelDrop, 68, 8}));
    // Only the class name sets this field apart from a plain edit; no mask is given here, so the
    // window has to supply it.
    list.Add(Edit(IDC_FULL_MAC, {localFieldX, localRow(7), 100, 12}, kNone, kClassMaskedEdit));

    constexpr int serverLabelX = 250;
    constexpr int serverFieldX = 302;
    // Fields are 50 wide, so they end at 352 and the unit letter follows after a gap of 3. Move
    // this along with serverFieldX or the field width.
    constexpr int unitX = 355;
    constexpr int rightLabelX = 370;
    // The right edge, 242 + 225 = 467, is shared by both server boxes, the Write button and the
    // target box. The rows inside keep the pitch of 14, written out as 16, 30 and 44 for fields
    // and two more for labels.
    list.Add(Group(IDC_FULL_TCP_GROUP, "TCP Server", {242, 4, 225, 62}));
    list.Add(Label(IDC_FULL_TCP_PORT_LABEL, "Port", {serverLabelX, 18, 50, 8}));
    list.Add(NumEdit(IDC_FULL_TCP_PORT, {serverFieldX, 16, 50, 12}));
    list.Add(Check(IDC_FULL_TCP_ENABLE, "Enable", {rightLabelX, 17, 60, 10}));
    list.Add(Label(IDC_FULL_TCP_KEEP_ALIVE_LABEL, "Keep Alive", {serverLabelX, 32, 50, 8}));
    list.Add(NumEdit(IDC_FULL_TCP_KEEP_ALIVE, {serverFieldX, 30, 50, 12}));
    list.Add(Label(IDC_FULL_TCP_KEEP_ALIVE_UNIT, "S", {unitX, 32, 8, 8}));
    list.Add(Label(IDC_FULL_TCP_MAX_CLIENTS_LABEL, "Max Clients", {rightLabelX, 32, 44, 8}));
    list.Add(DropDown(IDC_FULL_TCP_MAX_CLIENTS, {416, 30, 44, 100}));
    list.Add(Label(IDC_FULL_TCP_TIMEOUT_LABEL, "Timeout", {serverLabelX, 46, 50, 8}));
    list.Add(NumEdit(IDC_FULL_TCP_TIMEOUT, {serverFieldX, 44, 50, 12}));
    list.Add(Label(IDC_FULL_TCP_TIMEOUT_UNIT, "S", {unitX, 46, 8, 8}));

    // Starts 4 below the TCP box, which ends at 66, and ends at 114, so that the buttons at 118
    // fit beneath it and finish level with the local box at 132.
    list.Add(Group(IDC_FULL_UDP_GROUP, "UDP Server", {242, 70, 225, 44}));
    list.Add(Label(IDC_FULL_UDP_PORT_LABEL, "Port", {serverLabelX, 84, 50, 8}));
    list.Add(NumEdit(IDC_FULL_UDP_PORT, {serverFieldX, 82, 50, 12}));
    list.Add(Check(IDC_FULL_UDP_ENABLE, "Enable", {rightLabelX, 83, 60, 10}));
    list.Add(Label(IDC_FULL_UDP_TIMEOUT_LABEL, "Timeout", {serverLabelX, 98, 50, 8}));
    list.Add(NumEdit(IDC_FULL_UDP_TIMEOUT, {serverFieldX, 96, 50, 12}));
    list.Add(Label(IDC_FULL_UDP_TIMEOUT_UNIT, "S", {unitX, 98, 8, 8}));

    // Both of these start hidden but keep their places from x 250 to 355, so Read at 362 stays
    // clear of them if a window shows them. Exit carries the default style even while hidden.
    list.Add(Button(IDC_FULL_RESET_PLC, "Reset PLC", {250, 118, 50, 14}, kHidden));
    list.Add(Button(IDC_FULL_EXIT, "Exit", {305, 118, 50, 14}, kHidden | kDefault));
    list.Add(Button(IDC_ETH_READ, "Read", {362, 118, 50, 14}));
    list.Add(Button(IDC_ETH_WRITE, "Write", {417, 118, 50, 14}));

    // One x per column, used by the headings as well as the rows below, so a column moves as a
    // whole. The enable boxes have no heading because their own text names the row.
    constexpr int checkX = 12;
    constexpr int ipX = 70;
    constexpr int portX = 190;
    constexpr int keepAliveX = 252;
    constexpr int typeX = 318;
    constexpr int timeoutX = 392;
    constexpr int headingY = 146;
    // Ends at 134 + 144 = 278, which leaves 18 units of the page height of 296 free below it.
    list.Add(Group(IDC_FULL_TARGET_GROUP, "Target", {5, 134, 462, 144}));
    list.Add(Label(IDC_FULL_TARGET_IP_HEADING, "IP Address", {ipX, headingY, 110, 8}));
    list.Add(Label(IDC_FULL_TARGET_PORT_HEADING, "Port", {portX, headingY, 50, 8}));
    list.Add(
        Label(IDC_FULL_TARGET_KEEP_ALIVE_HEADING, "Keep Alive", {keepAliveX, headingY, 56, 8}));
    list.Add(Label(IDC_FULL_TARGET_TYPE_HEADING, "Type", {typeX, headingY, 60, 8}));
    list.Add(Label(IDC_FULL_TARGET_TIMEOUT_HEADING, "Timeout", {timeoutX, headingY, 56, 8}));
    // Each pass takes entry k from every id array, so the arrays must keep the same order and
    // length; otherwise a row would mix the controls of two targets.
    for (std::size_t k = 0; k < kFullTargetEnableIds.size(); ++k) {
        // Rows here are 15 apart, not kRowPitch. The last one starts at 157 + 7 * 15 = 262 and its
        // fields end at 274, just inside the box.
        const int y = 157 + static_cast<int>(k) * 15;
        list.Add(Check(kFullTargetEnableIds[k], kTargetEnableTexts[k],
                       {checkX, y + kCheckDrop, 52, 10}));
        list.Add(IpField(kFullTargetIpIds[k], {ipX, y, 110, 12}));
        list.Add(NumEdit(kFullTargetPortIds[k], {portX, y, 50, 12}));
        list.Add(NumEdit(kFullTargetKeepAliveIds[k], {keepAliveX, y, 45, 12}));
        // 48 is the field width of 45 plus a gap of 3. The letter then covers x 300 to 308 and
        // stays clear of the type list at 318.
        list.Add(
            Label(kFullTargetKeepAliveUnitIds[k], "S", {keepAliveX + 48, y + kLabelDrop, 8, 8}));
        list.Add(DropDown(kFullTargetTypeIds[k], {typeX, y, 60, 50}));
        list.Add(NumEdit(kFullTargetTimeoutIds[k], {timeoutX, y, 45, 12}));
        list.Add(Label(kFullTargetTimeoutUnitIds[k], "S", {timeoutX + 48, y + kLabelDrop, 8, 8}));
    }
    return list;
}();
// The template takes the whole items array and ignores count, so an unused slot would reach the
// window as an empty label with id 0. Adjust the capacity whenever a control is added or removed
// above.
static_assert(kEthernetFull.count == kEthernetFull.items.size());

// --- Ethernet page, compact variant (4797) --------------------------------
// Left: the local settings. Right: socket 1 above socket 2. Read left of
// Write at the bottom right.

constexpr auto kEthernetCompact = [] {
    // The parts add up to the capacity: 17 local controls, 7 for socket 1, 12 for socket 2 and 4
    // buttons make 40.
    ControlList<40> list;

    constexpr int labelX = 12;
    constexpr int fieldX = 88;
    // Seven rows here: the last field starts at 16 + 6 * 14 = 100 and ends at 112, inside the box
    // that ends at 124.
    auto localRow = [](int row) { return 16 + row * kRowPitch; };
    list.Add(Group(IDC_COMPACT_LOCAL_GROUP, "Local", {5, 4, 205, 120}));
    list.Add(Label(IDC_COMPACT_IP_LABEL, "IP Address", {labelX, localRow(0) + kLabelDrop, 72, 8}));
    // The address, mask, gateway, DHCP, protocol, Read and Write controls carry the same ids as on
    // the full page, so code that refers to them can serve either page. The remaining controls
    // have ids of their own.
    list.Add(IpField(IDC_ETH_IP, {fieldX, localRow(0), 100, 12}));
    list.Add(
        Label(IDC_COMPACT_MASK_LABEL, "Subnet Mask", {labelX, localRow(1) + kLabelDrop, 72, 8}));
    list.Add(IpField(IDC_ETH_MASK, {fieldX, localRow(1), 100, 12}));
    list.Add(Label(IDC_COMPACT_GATEWAY_LABEL, "Default Gateway",
                   {labelX, localRow(2) + kLabelDrop, 72, 8}));
    list.Add(IpField(IDC_ETH_GATEWAY, {fieldX, localRow(2), 100, 12}));
    list.Add(
        Label(IDC_COMPACT_DHCP_LABEL, "DHCP Server", {labelX, localRow(3) + kLabelDrop, 72, 8}));
    list.Add(Check(IDC_ETH_DHCP, "Enable", {fieldX, localRow(3) + kCheckDrop, 60, 10}));
    list.Add(
        Label(IDC_COMPACT_PROTOCOL_LABEL, "Protocol", {labelX, localRow(4) + kLabelDrop, 72, 8}));
    // Starts disabled, unlike its twin on the full page, so it shows a value that the user cannot
    // change unless the window enables it. The mode and protocol lists of socket 1 do the same.
    list.Add(DropDown(IDC_ETH_PROTOCOL, {fieldX, localRow(4), 100, 60}, kDisabled));
    list.Add(Label(IDC_COMPACT_KEEP_ALIVE_LABEL, "Keep Alive",
                   {labelX, localRow(5) + kLabelDrop, 72, 8}));
    list.Add(NumEdit(IDC_COMPACT_KEEP_ALIVE, {fieldX, localRow(5), 50, 12}));
    // 53 is the field width of 50 plus a gap of 3.
    list.Add(
        Label(IDC_COMPACT_KEEP_ALIVE_UNIT, "S", {fieldX + 53, localRow(5) + kLabelDrop, 8, 8}));
    list.Add(
        Label(IDC_COMPACT_TIMEOUT_LABEL, "Timeout", {labelX, localRow(6) + kLabelDrop, 72, 8}));
    list.Add(NumEdit(IDC_COMPACT_TIMEOUT, {fieldX, localRow(6), 50, 12}));
    list.Add(Label(IDC_COMPACT_TIMEOUT_UNIT, "S", {fieldX + 53, localRow(6) + kLabelDrop, 8, 8}));

    constexpr int socketLabelX = 225;
    constexpr int socketFieldX = 300;
    list.Add(Group(IDC_COMPACT_SOCKET1_GROUP, "Socket 1", {217, 4, 200, 58}));
    list.Add(Label(IDC_COMPACT_SOCKET1_MODE_LABEL, "Mode", {socketLabelX, 18, 70, 8}));
    list.Add(DropDown(IDC_COMPACT_SOCKET1_MODE, {socketFieldX, 16, 100, 50}, kDisabled));
    list.Add(Label(IDC_COMPACT_SOCKET1_PORT_LABEL, "Port", {socketLabelX, 32, 70, 8}));
    list.Add(NumEdit(IDC_COMPACT_SOCKET1_PORT, {socketFieldX, 30, 50, 12}));
    list.Add(Label(IDC_COMPACT_SOCKET1_PROTOCOL_LABEL, "Protocol Type", {socketLabelX, 46, 70, 8}));
    list.Add(DropDown(IDC_COMPACT_SOCKET1_PROTOCOL, {socketFieldX, 44, 100, 50}, kDisabled));

    // Counts from the top of the socket 2 box: row 0 is at 78 and row 5 at 148, whose closed
    // field, taken as 12 high like the others, ends at 160, within the box that ends at 166.
    auto socket2Row = [](int row) { return 78 + row * kRowPitch; };
    list.Add(Group(IDC_COMPACT_SOCKET2_GROUP, "Socket 2", {217, 66, 200, 100}));
    // Row 0 holds only this check box, set in the field column without a label; the labelled rows
    // therefore start at 1.
    list.Add(Check(IDC_COMPACT_SOCKET2_ENABLE, "Enable",
                   {socketFieldX, socket2Row(0) + kCheckDrop, 60, 10}));
    list.Add(Label(IDC_COMPACT_SOCKET2_MODE_LABEL, "Mode",
                   {socketLabelX, socket2Row(1) + kLabelDrop, 70, 8}));
    list.Add(DropDown(IDC_COMPACT_SOCKET2_MODE, {socketFieldX, socket2Row(1), 100, 50}));
    list.Add(Label(IDC_COMPACT_SOCKET2_SOURCE_PORT_LABEL, "Source Port",
                   {socketLabelX, socket2Row(2) + kLabelDrop, 70, 8}));
    list.Add(NumEdit(IDC_COMPACT_SOCKET2_SOURCE_PORT, {socketFieldX, socket2Row(2), 50, 12}));
    list.Add(Label(IDC_COMPACT_SOCKET2_DEST_PORT_LABEL, "Dest Port",
                   {socketLabelX, socket2Row(3) + kLabelDrop, 70, 8}));
    list.Add(NumEdit(IDC_COMPACT_SOCKET2_DEST_PORT, {socketFieldX, socket2Row(3), 50, 12}));
    list.Add(Label(IDC_COMPACT_SOCKET2_DEST_IP_LABEL, "Dest IP Address",
                   {socketLabelX, socket2Row(4) + kLabelDrop, 70, 8}));
    list.Add(IpField(IDC_COMPACT_SOCKET2_DEST_IP, {socketFieldX, socket2Row(4), 100, 12}));
    list.Add(Label(IDC_COMPACT_SOCKET2_PROTOCOL_LABEL, "Protocol Type",
                   {socketLabelX, socket2Row(5) + kLabelDrop, 70, 8}));
    list.Add(DropDown(IDC_COMPACT_SOCKET2_PROTOCOL, {socketFieldX, socket2Row(5), 100, 50}));

    // Hidden at first, yet given room of their own from x 217 to 305, left of Read. Write ends at
    // 417, level with the right edge of both socket boxes.
    list.Add(Button(IDC_COMPACT_RESET_PLC, "Reset PLC", {217, 174, 45, 14}, kHidden));
    list.Add(Button(IDC_COMPACT_EXIT, "Exit", {265, 174, 40, 14}, kHidden | kDefault));
    list.Add(Button(IDC_ETH_READ, "Read", {312, 174, 50, 14}));
    list.Add(Button(IDC_ETH_WRITE, "Write", {367, 174, 50, 14}));
    return list;
}();
// As for the full page, every slot must be filled because the whole array goes into the template.
static_assert(kEthernetCompact.count == kEthernetCompact.items.size());

// --- The templates --------------------------------------------------------

constexpr DialogTemplate Popup(int id, const char* caption, int cx, int cy, const char* font,
                               std::span<const DialogControl> controls) {
    // The 8 is the font size in points, shared by all templates here. The controls are viewed, not
    // copied, so they must be constants at namespace scope like the lists above, never a local or
    // temporary array.
    return {id, caption, cx, cy, font, 8, DialogStyle::Popup, controls};
}

constexpr DialogTemplate Child(int id, int cx, int cy, const char* font,
                               std::span<const DialogControl> controls) {
    // A child page has no caption bar, so the caption is left empty instead of being a parameter.
    return {id, "", cx, cy, font, 8, DialogStyle::Child, controls};
}

constexpr DialogTemplate kNetworkSearch =
    Popup(IDD_NETWORK_SEARCH, "Network Search", 443, 255, kTimesNewRoman, kNetworkSearchControls);
constexpr DialogTemplate kNetCardSelect =
    Popup(IDD_NETCARD_SELECT, "NetCard Select", 314, 76, kTimesNewRoman, kNetCardSelectControls);
constexpr DialogTemplate kLogin = Popup(IDD_LOGIN, "Login", 182, 88, kMsSansSerif, kLoginControls);
constexpr DialogTemplate kSetPassword =
    Child(IDD_SET_PASSWORD, 162, 144, kMsSansSerif, kSetPasswordControls);
constexpr DialogTemplate kConfig =
    Popup(IDD_CONFIG, "Config", 610, 327, kTimesNewRoman, kConfigControls);
constexpr DialogTemplate kConfigQ7 =
    Popup(IDD_CONFIG_Q7, "Config", 610, 249, kTimesNewRoman, kConfigQ7Controls);
// Only the items are handed on; the count has done its work in the static_assert.
constexpr DialogTemplate kEthernetFullPage =
    Child(IDD_ETHERNET_FULL, 472, 296, kTimesNewRoman, kEthernetFull.items);
constexpr DialogTemplate kEthernetCompactPage =
    Child(IDD_ETHERNET_COMPACT, 422, 219, kTimesNewRoman, kEthernetCompact.items);

// In ID order.
constexpr std::array<const DialogTemplate*, 8> kTemplates{
    &kNetworkSearch, &kNetCardSelect, &kEthernetFullPage, &kConfig,
    &kSetPassword,   &kLogin,         &kConfigQ7,         &kEthernetCompactPage,
};

} // namespace

// Returns a pointer to a constant that the caller must not free, or nullptr when no template has
// the id, so the result needs a check before use.
const DialogTemplate* FindDialogTemplate(int id) {
    // A linear search, so the lookup does not depend on the order of the table. It dereferences
    // each entry it visits: raising the array size without adding a template would leave a null
    // pointer at the end and break the search for an unknown id.
    const auto found = std::find_if(kTemplates.begin(), kTemplates.end(),
                                    [id](const DialogTemplate* t) { return t->id == id; });
    // The iterator points at a table entry that is itself a pointer, so one dereference gives the
    // template's address.
    return found == kTemplates.end() ? nullptr : *found;
}

// Hands out a view of the table itself, in table order, so a template missing from the table is
// missing here and in FindDialogTemplate alike.
std::span<const DialogTemplate* const> AllDialogTemplates() {
    return kTemplates;
}
