#include "ui/EthernetPage.h"

#include "config/EthernetParams.h"
#include "i18n/Translator.h"
#include "module/CorvianApp.h"
#include "platform/ComboBoxCtrl.h"
#include "platform/IpAddressCtrl.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "ui/controls/MaskedEdit.h"
#include "ui/controls/NumEdit2.h"
#include "util/TextUtil.h"

#include <QLineEdit>

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// A page request never exceeds the 259 bytes a transmit request carries.
constexpr int kMaxRequestLength = 259;
constexpr size_t kMaxDeliveredCount = 259;
// DeliverReply keeps the reply from its third byte on.
constexpr size_t kUnkeptPrefix = 2;

// The message of each address rule; "%s" takes the field's caption.
struct AddressRuleMessage {
    AddressRule rule;
    unsigned id;
    const char* text;
};

constexpr std::array<AddressRuleMessage, 11> kAddressRuleMessages{{
    {AddressRule::Reserved, IDS_ADDRESS_RESERVED,
     "The address in \"%s\" lies in 0.0.0.0/8, 127.0.0.0/8, 224.0.0.0/4 or 240.0.0.0/4: the "
     "controller could not be reached at it."},
    {AddressRule::NetworkOrBroadcast, IDS_ADDRESS_NETWORK_OR_BROADCAST,
     "The address in \"%s\" is the network or broadcast address of its subnet mask: the "
     "controller could not be reached at it."},
    {AddressRule::MaskNotContiguous, IDS_MASK_NOT_CONTIGUOUS,
     "The mask in \"%s\" is not contiguous: its ones must come first, as in 255.255.255.0."},
    {AddressRule::MaskZero, IDS_MASK_ZERO,
     "The mask in \"%s\" is 0.0.0.0, which is no subnet mask."},
    {AddressRule::GatewayNotHost, IDS_GATEWAY_NOT_HOST,
     "The address in \"%s\" is no host address. For no gateway, give 0.0.0.0."},
    {AddressRule::GatewayOutsideSubnet, IDS_GATEWAY_OUTSIDE_SUBNET,
     "The address in \"%s\" lies outside the local subnet. For no gateway, give 0.0.0.0."},
    {AddressRule::TargetNotUnicast, IDS_TARGET_NOT_UNICAST,
     "The address in \"%s\" is not that of a single host, and the connection is enabled."},
    {AddressRule::MaskCutsOff, IDS_MASK_CUTS_OFF,
     "The mask in \"%s\" is 255.255.255.255 and no gateway is given: the controller could reach "
     "no other host."},
    {AddressRule::GatewayIsOwnAddress, IDS_GATEWAY_IS_OWN_ADDRESS,
     "The address in \"%s\" is the controller's own address. For no gateway, give 0.0.0.0."},
    {AddressRule::TargetNetworkOrBroadcast, IDS_TARGET_NETWORK_OR_BROADCAST,
     "The address in \"%s\" is the network or broadcast address of the local subnet, and the "
     "connection is enabled."},
    {AddressRule::TargetIsOwnAddress, IDS_TARGET_IS_OWN_ADDRESS,
     "The address in \"%s\" is the controller's own address, and the connection is enabled."},
}};

} // namespace

CEthernetPage::CEthernetPage(int templateId, CDialogBase* configWindow, int& operation)
    : CDialogBase(templateId, configWindow), m_nOperation(operation) {
    BindCommand(IDC_ETH_READ, [this] { OnRead(); });
    BindCommand(IDC_ETH_WRITE, [this] { OnWrite(); });
}

bool CEthernetPage::OnInitDialog() {
    CDialogBase::OnInitDialog();
    CTranslator translator;
    TheApp().CopyTranslator(translator);
    translator.TranslateWindow(*this);
    InitControls();
    SetTimer(kFirstReadTimerId, kFirstReadDelayMs);
    ApplyEnableRules();
    return true;
}

intptr_t CEthernetPage::OnMessage(unsigned message, uintptr_t first, intptr_t second,
                                  CMessagePayload* payload) {
    switch (message) {
    case UM_PAGE_REPLY:
        OnPageReply(first, second);
        return 0;
    case UM_PAGE_ERROR:
        ShowError("Comm ERROR!");
        return 0;
    default:
        break;
    }
    return CDialogBase::OnMessage(message, first, second, payload);
}

void CEthernetPage::OnTimer(int id) {
    if (id == kFirstReadTimerId) {
        KillTimer(kFirstReadTimerId);
        PostCommand(IDC_ETH_READ);
    }
    CDialogBase::OnTimer(id);
}

void CEthernetPage::OnWrite() {
    UpdateData(true);
    m_nOperation = kOperationWrite;
    ClearAreas();
    // A field that does not show what would be sent is refused before any
    // rule looks at the value it hides.
    if (!CheckTypedTexts() || !RefuseIncompleteAddress() || !RefuseUnshownNumber() ||
        !CheckNumbers())
        return;
    const WriteBlock block = BuildWriteBlock();
    if (!block.faults.empty()) {
        RefuseAddressFault(block.faults.front());
        return;
    }
    if (!ConfirmUnreadValues())
        return;
    // The question's modal run may have let the first read through, which
    // took the operation code.
    m_nOperation = kOperationWrite;
    SubmitRequest(block.request);
}

bool CEthernetPage::RefuseIncompleteAddress() {
    for (const WriteField& field : AddressFields()) {
        std::array<uint8_t, 4> address{};
        const auto* control = GetControl<CIpAddressCtrl>(field.id);
        // An empty part would be sent as a 0 the page does not show.
        if (control && control->GetAddress(address) != static_cast<int>(address.size())) {
            RefuseAt(field, FormatWithText(TheApp().GetStringOr(
                                               IDS_ADDRESS_PART_EMPTY,
                                               "The address in \"%s\" has an empty part. Please "
                                               "fill in all four numbers."),
                                           field.caption));
            return false;
        }
    }
    return true;
}

bool CEthernetPage::RefuseUnshownNumber() {
    for (const WriteField& field : NumberFields()) {
        const auto* control = GetControl<CNumEdit2>(field.id);
        if (!control)
            continue;
        int low = 0;
        int high = 0;
        control->GetRange(low, high);
        const std::optional<long long> value = control->WholeNumber();
        const bool inRange = value && *value >= low && *value <= high;
        if (inRange || (value && value == field.held))
            continue;
        const std::string shown = GetDlgItemText(field.id);
        if (shown.find_first_of("0123456789") == std::string::npos) {
            RefuseAt(field,
                     FormatWithText(TheApp().GetStringOr(
                                        IDS_FIELD_HOLDS_NO_NUMBER,
                                        "The field \"%s\" holds no number. Please enter one."),
                                    field.caption));
            return false;
        }
        std::string message = TheApp().GetStringOr(
            IDS_FIELD_NOT_WHOLE_NUMBER,
            "The field \"%s\" takes a whole number from %d to %d, but it holds \"%s\". Nothing "
            "was sent.");
        message = FormatWithText(message, field.caption);
        message = FormatWithNumber(message, low);
        message = FormatWithNumber(message, high);
        RefuseAt(field, FormatWithText(message, shown));
        return false;
    }
    return true;
}

void CEthernetPage::RefuseAddressFault(const AddressFault& fault) {
    const auto message =
        std::find_if(kAddressRuleMessages.begin(), kAddressRuleMessages.end(),
                     [&](const AddressRuleMessage& entry) { return entry.rule == fault.rule; });
    if (message == kAddressRuleMessages.end())
        return;
    const WriteField field = AddressFieldOf(fault);
    RefuseAt(field,
             FormatWithText(TheApp().GetStringOr(message->id, message->text), field.caption));
}

bool CEthernetPage::ConfirmUnreadValues() {
    if (m_bValuesRead)
        return true;
    const MessageBoxResult answer = MessageBox(
        TheApp().GetStringOr(IDS_WRITE_UNREAD_VALUES,
                             "The values shown were not read from the controller. Do you want "
                             "to write them all the same?"),
        "Info", MessageBoxIcon::Question, MessageBoxButtons::YesNo);
    // A read answer shown while the question was open replaced the values it
    // asked about: they are not written.
    return answer == MessageBoxResult::Yes && !m_bValuesRead;
}

void CEthernetPage::RefuseAt(const WriteField& field, const std::string& text) {
    ShowError(text);
    QWidget* control = GetDlgItem(field.id);
    if (!control)
        return;
    control->setFocus(Qt::OtherFocusReason);
    // The IP address field passes its focus on to its first number.
    QWidget* focused = control->focusProxy() ? control->focusProxy() : control;
    if (auto* edit = qobject_cast<QLineEdit*>(focused))
        edit->selectAll();
}

void CEthernetPage::OnRead() {
    m_nOperation = kOperationRead;
    ClearAreas();
    SubmitRequest(BuildReadRequest());
}

void CEthernetPage::ClearAreas() {
    m_request.fill(0);
    m_reply.fill(0);
    m_nRequestLength = 0;
    m_nReplyCount = 0;
}

void CEthernetPage::SubmitRequest(const std::vector<uint8_t>& request) {
    const size_t length = std::min(request.size(), m_request.size());
    std::copy_n(request.begin(), length, m_request.begin());
    m_nRequestLength = static_cast<int>(length);
    PostTransmit();
}

void CEthernetPage::PostTransmit() {
    if (m_bAttached && m_pSearchWindow)
        m_pSearchWindow->PostMessage(UM_TRANSMIT, 0, reinterpret_cast<intptr_t>(&m_nOperation));
}

void CEthernetPage::GetTransmitBlock(std::span<uint8_t> buffer, int& length) const {
    if (m_nRequestLength < 1 || m_nRequestLength > kMaxRequestLength ||
        static_cast<size_t>(m_nRequestLength) > buffer.size())
        return;
    std::copy_n(m_request.begin(), m_nRequestLength, buffer.begin());
    length = m_nRequestLength;
}

void CEthernetPage::DeliverReply(std::span<const uint8_t> reply) {
    // A count of 1 leaves nothing from the third byte on: ignored. A count
    // of 2 still replaces the last reply, with nothing.
    if (reply.data() == nullptr || reply.size() < kUnkeptPrefix ||
        reply.size() > kMaxDeliveredCount)
        return;
    m_reply.fill(0);
    std::copy(reply.begin() + kUnkeptPrefix, reply.end(), m_reply.begin());
    m_nReplyCount = static_cast<int>(reply.size());
    // Bytes the reply does not have read as 0.
    const auto byteAt = [reply](size_t at) -> intptr_t {
        return at < reply.size() ? reply[at] : 0;
    };
    PostMessage(UM_PAGE_REPLY, kPageReplyTag, byteAt(4) << 8 | byteAt(5));
}

void CEthernetPage::DeliverError() {
    PostMessage(UM_PAGE_ERROR);
}

std::vector<uint8_t> CEthernetPage::DeliveredReply() const {
    std::vector<uint8_t> reply(m_reply.size(), 0);
    std::copy_n(m_reply.begin(), m_reply.size() - kUnkeptPrefix, reply.begin() + kUnkeptPrefix);
    return reply;
}

void CEthernetPage::OnPageReply(uintptr_t first, intptr_t second) {
    if ((first & 0xFFu) != kPageReplyTag)
        return;
    switch (static_cast<uint16_t>(second & 0xFFFF)) {
    case kPageCommandRead:
        if (m_bAttached && DecodeReadReply())
            m_bValuesRead = 1;
        ApplyEnableRules();
        UpdateData(false);
        break;
    case kPageCommandWrite:
        MessageBox("OK", TheApp().ApplicationName());
        break;
    default:
        break;
    }
}

void CEthernetPage::RefreshEnableRules() {
    UpdateData(true);
    ApplyEnableRules();
    UpdateData(false);
}

void CEthernetPage::ShowError(const std::string& text) const {
    MessageBox(text, "ERR", MessageBoxIcon::Error);
}

void CEthernetPage::FillList(int id, std::span<const char* const> entries) {
    auto* list = GetControl<CComboBoxCtrl>(id);
    if (!list)
        return;
    list->ResetContent();
    for (const char* entry : entries)
        list->AddString(entry);
    list->SetCurSel(0);
}

int CEthernetPage::ListSelection(int id) const {
    const auto* list = GetControl<CComboBoxCtrl>(id);
    return list ? list->GetCurSel() : -1;
}

void CEthernetPage::SelectListEntry(int id, int entry) {
    if (auto* list = GetControl<CComboBoxCtrl>(id))
        list->SetCurSel(entry);
}

void CEthernetPage::SetNumericRange(int id, int low, int high) {
    if (auto* field = GetControl<CNumEdit2>(id)) {
        field->SetType(CNumEdit2::kInteger);
        field->SetRange(low, high);
    }
}

void CEthernetPage::SetMacMask(int id, const std::string& mask) {
    if (auto* field = GetControl<CMaskedEdit>(id))
        field->SetMask(mask);
}

void CEthernetPage::SetAddressText(int id, const std::array<uint8_t, 4>& address) {
    char text[16];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    SetDlgItemText(id, text);
}

std::array<uint8_t, 4> CEthernetPage::AddressOf(int id) const {
    std::array<uint8_t, 4> address{};
    if (const auto* field = GetControl<CIpAddressCtrl>(id))
        field->GetAddress(address);
    return address;
}

void CEthernetPage::EnableAll(std::span<const int> ids, bool enable) {
    for (int id : ids)
        EnableDlgItem(id, enable);
}

CEthernetPage::WriteField CEthernetPage::FieldWithCaption(int id, int labelId) const {
    return {id, GetDlgItemText(labelId)};
}

CEthernetPage::WriteField CEthernetPage::FieldWithCaption(int id, int groupId, int labelId) const {
    return {id, GetDlgItemText(groupId) + " " + GetDlgItemText(labelId)};
}
