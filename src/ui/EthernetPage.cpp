#include "ui/EthernetPage.h"

#include "config/EthernetParams.h"
#include "i18n/Translator.h"
#include "module/CorvianApp.h"
#include "platform/ComboBoxCtrl.h"
#include "platform/IpAddressCtrl.h"
#include "platform/WindowMessages.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "transport/Log.h"
#include "ui/controls/MaskedEdit.h"
#include "ui/controls/NumEdit2.h"
#include "util/TextUtil.h"

#include <QCheckBox>
#include <QComboBox>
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
// Requests posted that the search window has not fetched yet; more means
// nobody fetches them.
constexpr size_t kPostedLimit = 8;
// Requests sent and not yet answered that a page remembers.
constexpr size_t kSentLimit = 16;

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

// The operation code belongs to the caller and is held by reference. PostTransmit posts its
// address, so the integer must outlive the page and any message still queued.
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
    // The first read waits for a timer, so opening the page does not depend on it.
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
        NoteChange();
        ShowError("Comm ERROR!");
        return 0;
    default:
        break;
    }
    return CDialogBase::OnMessage(message, first, second, payload);
}

void CEthernetPage::OnTimer(int id) {
    if (id == kFirstReadTimerId) {
        // The timer would otherwise repeat; stopping it first makes the automatic read happen
        // once. The read is then posted as the button's command and takes the same path as a
        // click.
        KillTimer(kFirstReadTimerId);
        PostCommand(IDC_ETH_READ);
    }
    CDialogBase::OnTimer(id);
}

void CEthernetPage::OnWrite() {
    if (IsWriteUnderWay()) {
        // One write at a time: a second would race the first's answer.
        MessageBox(TheApp().GetStringOr(IDS_WRITE_UNDER_WAY,
                                        "A write is under way. Please wait for its answer."),
                   "Info", MessageBoxIcon::Information);
        return;
    }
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
    Exchange write;
    write.write = true;
    write.request = block.request;
    PostExchange(std::move(write));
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
    if (m_bValuesRead && !m_bInDoubt)
        return true;
    const std::string question =
        m_bInDoubt ? TheApp().GetStringOr(
                         IDS_WRITE_IN_DOUBT,
                         "A request got no answer in time: the controller may hold the old values "
                         "or the ones written. Do you want to write the values shown all the same?")
                   : TheApp().GetStringOr(IDS_WRITE_UNREAD_VALUES,
                                          "The values shown were not read from the controller. "
                                          "Do you want to write them all the same?");
    const int changes = m_nChanges;
    const MessageBoxResult answer =
        MessageBox(question, "Info", MessageBoxIcon::Question, MessageBoxButtons::YesNo);
    if (changes == m_nChanges)
        return answer == MessageBoxResult::Yes;
    // A read answer or a failure came while the question was open: what it
    // asked about is no longer what the page shows.
    if (answer == MessageBoxResult::Yes)
        ShowError(TheApp().GetStringOr(IDS_WRITE_CANCELLED_BY_ANSWER,
                                       "The controller's answer came while the question was open "
                                       "and changed what the page shows. Nothing was written: "
                                       "check the values and press Write again."));
    return false;
}

// The message box comes before the focus change, so the cursor is in the refused field once the
// box is closed. Selecting its text lets the next keystroke replace it.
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
    if (IsReadUnderWay()) {
        MessageBox(TheApp().GetStringOr(IDS_READ_UNDER_WAY,
                                        "A read is under way. Please wait for its answer."),
                   "Info", MessageBoxIcon::Information);
        return;
    }
    m_nOperation = kOperationRead;
    ClearAreas();
    Exchange read;
    read.request = BuildReadRequest();
    PostExchange(std::move(read));
}

void CEthernetPage::ReadBack(const std::vector<uint8_t>& written) {
    // The request area keeps the write: the read-back is the page's own
    // check, not a Read the user asked for.
    Exchange read;
    read.readBack = true;
    read.request = BuildReadRequest();
    read.written = written;
    PostExchange(std::move(read));
}

void CEthernetPage::PostExchange(Exchange exchange) {
    if (!exchange.write) {
        exchange.controls = ControlsText();
        exchange.writesBefore = m_nWritesSent;
    }
    if (exchange.readBack)
        PostTransmit();
    else
        SubmitRequest(exchange.request);
    // Under way once the search window has taken it; until then the
    // posted message is still in the queue.
    if (m_bAttached && m_pSearchWindow) {
        m_posted.push_back(std::move(exchange));
        if (m_posted.size() > kPostedLimit)
            m_posted.pop_front();
    }
    UpdateExchangeButtons();
}

void CEthernetPage::RequestSent(uint64_t id) {
    if (m_fetched.empty())
        return;
    Exchange exchange = std::move(m_fetched.front());
    m_fetched.pop_front();
    if (id != 0) {
        exchange.id = id;
        if (exchange.write)
            ++m_nWritesSent;
        m_sent.push_back(std::move(exchange));
        if (m_sent.size() > kSentLimit)
            m_sent.erase(m_sent.begin());
    }
    UpdateExchangeButtons();
}

void CEthernetPage::DeliverAnswer(std::span<const uint8_t> reply, uint64_t id, bool late) {
    const auto found = std::ranges::find(m_sent, id, &Exchange::id);
    if (found == m_sent.end())
        return;
    Answer answer{std::move(*found), {reply.begin(), reply.end()}};
    m_sent.erase(found);
    UpdateExchangeButtons();
    if (late)
        answer.exchange.timedOut = true;
    if (reply.size() < kUnkeptPrefix || reply.size() > kMaxDeliveredCount)
        return;
    const uint32_t token = m_nNextAnswer++ & 0xFFFFFFu;
    const std::vector<uint8_t>& kept = answer.reply;
    const intptr_t command = (kept.size() > 4 ? kept[4] << 8 : 0) | (kept.size() > 5 ? kept[5] : 0);
    m_answers.emplace(token, std::move(answer));
    // The token rides above the tag's low byte, which is all the message's
    // own test looks at.
    PostMessage(UM_PAGE_REPLY, kPageReplyTag | static_cast<uintptr_t>(token) << 8, command);
}

void CEthernetPage::RequestFailed(uint64_t id, bool tell) {
    const auto found = std::ranges::find(m_sent, id, &Exchange::id);
    if (found == m_sent.end())
        return;
    m_sent.erase(found);
    UpdateExchangeButtons();
    if (tell)
        DeliverError();
}

void CEthernetPage::RequestTimedOut(uint64_t id) {
    const auto found = std::ranges::find(m_sent, id, &Exchange::id);
    if (found == m_sent.end())
        return;
    found->timedOut = true;
    // The controller may or may not have done what was asked.
    m_bInDoubt = 1;
    UpdateExchangeButtons();
    DeliverError();
}

bool CEthernetPage::IsReadUnderWay() const {
    const auto reading = [](const Exchange& exchange) {
        return !exchange.write && !exchange.readBack && !exchange.timedOut;
    };
    return std::ranges::any_of(m_fetched, reading) || std::ranges::any_of(m_sent, reading);
}

bool CEthernetPage::IsWriteUnderWay() const {
    // A write's exchange lasts until its block has been read back.
    const auto writing = [](const Exchange& exchange) {
        return (exchange.write || exchange.readBack) && !exchange.timedOut;
    };
    return std::ranges::any_of(m_fetched, writing) || std::ranges::any_of(m_sent, writing);
}

void CEthernetPage::UpdateExchangeButtons() {
    if (!HasWindow())
        return;
    EnableDlgItem(IDC_ETH_READ, !IsReadUnderWay());
    EnableDlgItem(IDC_ETH_WRITE, !IsWriteUnderWay());
}

std::string CEthernetPage::ControlsText() const {
    std::string text;
    for (const QWidget* child : findChildren<QWidget*>()) {
        if (const auto* edit = qobject_cast<const QLineEdit*>(child))
            text += edit->text().toStdString();
        else if (const auto* box = qobject_cast<const QCheckBox*>(child))
            text += box->isChecked() ? "1" : "0";
        else if (const auto* list = qobject_cast<const QComboBox*>(child))
            text += std::to_string(list->currentIndex());
        else
            continue;
        text += '\x1F';
    }
    return text;
}

void CEthernetPage::ClearAreas() {
    m_request.fill(0);
    m_reply.fill(0);
    m_nRequestLength = 0;
    m_nReplyCount = 0;
}

// The block and its length are stored before the message is posted, so they are in place when it
// is handled. A request longer than the area is cut to the area's size.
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

void CEthernetPage::GetTransmitBlock(std::span<uint8_t> buffer, int& length) {
    if (!m_posted.empty()) {
        // Each posted request is sent as it was posted, however many came
        // after it.
        const std::vector<uint8_t>& request = m_posted.front().request;
        if (request.empty() || request.size() > static_cast<size_t>(kMaxRequestLength) ||
            request.size() > buffer.size())
            return;
        std::ranges::copy(request, buffer.begin());
        length = static_cast<int>(request.size());
        m_fetched.push_back(std::move(m_posted.front()));
        m_posted.pop_front();
        return;
    }
    if (m_nRequestLength < 1 || m_nRequestLength > kMaxRequestLength ||
        static_cast<size_t>(m_nRequestLength) > buffer.size())
        return;
    std::copy_n(m_request.begin(), m_nRequestLength, buffer.begin());
    length = m_nRequestLength;
}

// The kept bytes move down by two while the count stays that of the whole reply: of 8 bytes, bytes
// 2 to 7 land at 0 to 5 and m_nReplyCount is 8.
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
    // The command is taken at its offsets in the whole reply, high byte first: 0x12 and 0x34 give
    // 0x1234.
    PostMessage(UM_PAGE_REPLY, kPageReplyTag, byteAt(4) << 8 | byteAt(5));
}

void CEthernetPage::DeliverError() {
    PostMessage(UM_PAGE_ERROR);
}

// Puts the kept bytes back at their original offsets, with the first two as 0, so offsets of the
// whole reply apply to the result. Its size is that of the area, whatever the reply's length was.
std::vector<uint8_t> CEthernetPage::DeliveredReply() const {
    std::vector<uint8_t> reply(m_reply.size(), 0);
    std::copy_n(m_reply.begin(), m_reply.size() - kUnkeptPrefix, reply.begin() + kUnkeptPrefix);
    return reply;
}

void CEthernetPage::OnPageReply(uintptr_t first, intptr_t second) {
    if ((first & 0xFFu) != kPageReplyTag)
        return;
    const auto answer = m_answers.find(static_cast<uint32_t>(first >> 8));
    if (answer != m_answers.end()) {
        const Answer taken = std::move(answer->second);
        m_answers.erase(answer);
        m_reply.fill(0);
        std::copy(taken.reply.begin() + kUnkeptPrefix, taken.reply.end(), m_reply.begin());
        m_nReplyCount = static_cast<int>(taken.reply.size());
        switch (static_cast<uint16_t>(second & 0xFFFF)) {
        case kPageCommandRead:
            OnReadAnswer(taken.exchange);
            break;
        case kPageCommandWrite:
            OnWriteAnswer(taken.exchange);
            break;
        default:
            break;
        }
        return;
    }
    switch (static_cast<uint16_t>(second & 0xFFFF)) {
    case kPageCommandRead:
        if (m_bAttached) {
            const PageReplyStatus status = DecodeReadReply();
            if (status == PageReplyStatus::BlockRead ||
                status == PageReplyStatus::BlockChecksumError) {
                m_bValuesRead = status == PageReplyStatus::BlockRead ? 1 : 0;
                m_bInDoubt = m_bInDoubt && !m_bValuesRead;
                NoteChange();
            }
        }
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

void CEthernetPage::OnReadAnswer(const Exchange& exchange) {
    if (exchange.readBack)
        CheckReadBack(exchange);
    // A read sent before the user's edit or write would put back what the
    // user changed, and the next Write would send it.
    if (exchange.writesBefore != m_nWritesSent || exchange.controls != ControlsText()) {
        LogMessage("page read: answered after the values were edited or written since it was "
                   "sent, not shown\n");
        return;
    }
    if (!m_bAttached)
        return;
    switch (DecodeReadReply()) {
    case PageReplyStatus::BlockRead:
        m_bValuesRead = 1;
        m_bInDoubt = 0;
        NoteChange();
        break;
    case PageReplyStatus::BlockChecksumError:
        // Shown, but not what the controller holds for sure.
        m_bValuesRead = 0;
        NoteChange();
        break;
    default:
        break;
    }
    ApplyEnableRules();
    UpdateData(false);
    UpdateExchangeButtons();
}

void CEthernetPage::OnWriteAnswer(const Exchange& exchange) {
    // Read back first: the controller answers it while "OK" is shown.
    ReadBack(exchange.request);
    MessageBox("OK", TheApp().ApplicationName());
}

void CEthernetPage::CheckReadBack(const Exchange& exchange) {
    const std::vector<uint8_t> read = DeliveredReply();
    // A reply that announces no block has nothing to compare.
    if (exchange.written.empty() || read[3] == 0 || read[3] == 0xFF)
        return;
    const std::vector<std::string> fields = FieldsDiffering(exchange.written, read);
    if (fields.empty())
        return;
    std::string list;
    for (const std::string& field : fields)
        list += (list.empty() ? "" : ", ") + field;
    LogMessage("page write: read back, the controller holds other values in: %s\n", list.c_str());
    ShowError(FormatWithText(TheApp().GetStringOr(IDS_READBACK_DIFFERS,
                                                  "The controller holds other values than were "
                                                  "written, in: %s"),
                             list));
}

// The controls are collected first; otherwise the final UpdateData(false) would overwrite fresh
// input with older member values.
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

// A missing list gives -1, which is distinct from the first entry, 0.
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

// Without the control the result is 0.0.0.0.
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

// Joins the group's text and the label's, so that equal labels in different groups can be told
// apart in a message: "Local" and "Port" give "Local Port".
CEthernetPage::WriteField CEthernetPage::FieldWithCaption(int id, int groupId, int labelId) const {
    return {id, GetDlgItemText(groupId) + " " + GetDlgItemText(labelId)};
}
