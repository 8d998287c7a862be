#include "ui/EthernetPageCompact.h"

#include "res/ResourceIds.h"

#include <array>

int CEthernetPageCompact::s_nOperation = 0;

namespace {

constexpr std::array<const char*, 2> kProtocolEntries{"MODBUS-TCP RTU", "MODBUS-RTU"};
// Entry 1 of this list and of the next stands for true in the block (client, UDP), entry 0 for
// false; BuildParams and ShowParams rely on that order.
constexpr std::array<const char*, 2> kModeEntries{"Server", "Client"};
constexpr std::array<const char*, 2> kProtocolTypeEntries{"TCP", "UDP"};

// Disabled whatever the values are, yet the two socket 1 lists still take part: ShowParams sets
// them from a reply and BuildParams writes their choice back.
constexpr std::array<int, 3> kAlwaysDisabledIds{IDC_ETH_PROTOCOL, IDC_COMPACT_SOCKET1_MODE,
                                                IDC_COMPACT_SOCKET1_PROTOCOL};
// Captions are never greyed in this variant.
constexpr std::array<int, 5> kSocket2Ids{
    IDC_COMPACT_SOCKET2_DEST_IP, IDC_COMPACT_SOCKET2_SOURCE_PORT, IDC_COMPACT_SOCKET2_DEST_PORT,
    IDC_COMPACT_SOCKET2_MODE, IDC_COMPACT_SOCKET2_PROTOCOL};

constexpr int kPortHigh = 65535;
constexpr int kKeepAliveLow = 5;
constexpr int kKeepAliveHigh = 60;
constexpr int kTimeoutLow = 10;
constexpr int kTimeoutHigh = 255;

} // namespace

CEthernetPageCompact::CEthernetPageCompact(CDialogBase* configWindow)
    : CEthernetPage(IDD_ETHERNET_COMPACT, configWindow, s_nOperation) {
    // Gives the number and switch members the block's defaults before any control is filled; the
    // addresses follow in InitControls, as they live only in the controls.
    TakeValues(EthernetParamsCompact{});

    for (int id : std::initializer_list<int>{IDC_COMPACT_SOCKET2_ENABLE, IDC_ETH_DHCP})
        BindCommand(id, [this] { RefreshEnableRules(); });
}

// Covers switches and numbers only. Addresses and list choices have no member here; they are read
// and set on the controls directly.
void CEthernetPageCompact::DoDataExchange(bool save) {
    CEthernetPage::DoDataExchange(save);
    ExchangeCheck(save, IDC_ETH_DHCP, m_bDhcp);
    ExchangeInt(save, IDC_COMPACT_TIMEOUT, m_nTimeout);
    ExchangeInt(save, IDC_COMPACT_KEEP_ALIVE, m_nKeepAlive);
    ExchangeInt(save, IDC_COMPACT_SOCKET1_PORT, m_nSocket1Port);
    ExchangeCheck(save, IDC_COMPACT_SOCKET2_ENABLE, m_bSocket2);
    ExchangeInt(save, IDC_COMPACT_SOCKET2_SOURCE_PORT, m_nSocket2SourcePort);
    ExchangeInt(save, IDC_COMPACT_SOCKET2_DEST_PORT, m_nSocket2DestPort);
}

void CEthernetPageCompact::InitControls() {
    FillList(IDC_ETH_PROTOCOL, kProtocolEntries);
    FillList(IDC_COMPACT_SOCKET1_MODE, kModeEntries);
    FillList(IDC_COMPACT_SOCKET2_MODE, kModeEntries);
    FillList(IDC_COMPACT_SOCKET1_PROTOCOL, kProtocolTypeEntries);
    FillList(IDC_COMPACT_SOCKET2_PROTOCOL, kProtocolTypeEntries);
    SetNumericRange(IDC_COMPACT_TIMEOUT, kTimeoutLow, kTimeoutHigh);
    SetNumericRange(IDC_COMPACT_KEEP_ALIVE, kKeepAliveLow, kKeepAliveHigh);
    for (int id :
         std::initializer_list<int>{IDC_COMPACT_SOCKET1_PORT, IDC_COMPACT_SOCKET2_SOURCE_PORT,
                                    IDC_COMPACT_SOCKET2_DEST_PORT})
        SetNumericRange(id, 0, kPortHigh);
    const EthernetParamsCompact defaults;
    SetAddressText(IDC_ETH_IP, defaults.ip);
    SetAddressText(IDC_ETH_MASK, defaults.mask);
    SetAddressText(IDC_ETH_GATEWAY, defaults.gateway);
    SetAddressText(IDC_COMPACT_SOCKET2_DEST_IP, defaults.socket2DestIp);
}

void CEthernetPageCompact::ApplyEnableRules() {
    EnableAll(kAlwaysDisabledIds, false);
    EnableAll(kSocket2Ids, m_bSocket2 != 0);
}

std::vector<CEthernetPage::WriteField> CEthernetPageCompact::NumberFields() const {
    return {
        HeldField(FieldWithCaption(IDC_COMPACT_KEEP_ALIVE, IDC_COMPACT_KEEP_ALIVE_LABEL),
                  &EthernetParamsCompact::keepAlive),
        HeldField(FieldWithCaption(IDC_COMPACT_TIMEOUT, IDC_COMPACT_TIMEOUT_LABEL),
                  &EthernetParamsCompact::timeout),
        // "Port" alone would not say which.
        HeldField(FieldWithCaption(IDC_COMPACT_SOCKET1_PORT, IDC_COMPACT_SOCKET1_GROUP,
                                   IDC_COMPACT_SOCKET1_PORT_LABEL),
                  &EthernetParamsCompact::socket1Port),
        HeldField(FieldWithCaption(IDC_COMPACT_SOCKET2_SOURCE_PORT,
                                   IDC_COMPACT_SOCKET2_SOURCE_PORT_LABEL),
                  &EthernetParamsCompact::socket2SourcePort),
        HeldField(
            FieldWithCaption(IDC_COMPACT_SOCKET2_DEST_PORT, IDC_COMPACT_SOCKET2_DEST_PORT_LABEL),
            &EthernetParamsCompact::socket2DestPort),
    };
}

std::vector<CEthernetPage::WriteField> CEthernetPageCompact::AddressFields() const {
    return {
        FieldWithCaption(IDC_ETH_IP, IDC_COMPACT_IP_LABEL),
        FieldWithCaption(IDC_ETH_MASK, IDC_COMPACT_MASK_LABEL),
        FieldWithCaption(IDC_ETH_GATEWAY, IDC_COMPACT_GATEWAY_LABEL),
        FieldWithCaption(IDC_COMPACT_SOCKET2_DEST_IP, IDC_COMPACT_SOCKET2_DEST_IP_LABEL),
    };
}

CEthernetPage::WriteField
CEthernetPageCompact::HeldField(WriteField field, uint32_t EthernetParamsCompact::*value) const {
    // A keep-alive of 200 read stays writable although the range ends at 60.
    if (m_lastRead)
        field.held = ToInt((*m_lastRead).*value);
    return field;
}

CEthernetPage::WriteBlock CEthernetPageCompact::BuildWriteBlock() {
    const EthernetParamsCompact params = BuildParams();
    return {BuildWriteRequest(params, m_lastReadBlock), FindAddressFaults(params)};
}

// The local IP case leaves the switch for the last return, which also answers for a value outside
// the listed ones, so some field is named in every case.
CEthernetPage::WriteField CEthernetPageCompact::AddressFieldOf(const AddressFault& fault) const {
    switch (fault.field) {
    case AddressField::LocalIp:
        break;
    case AddressField::Mask:
        return FieldWithCaption(IDC_ETH_MASK, IDC_COMPACT_MASK_LABEL);
    case AddressField::Gateway:
        return FieldWithCaption(IDC_ETH_GATEWAY, IDC_COMPACT_GATEWAY_LABEL);
    case AddressField::TargetIp:
        return FieldWithCaption(IDC_COMPACT_SOCKET2_DEST_IP, IDC_COMPACT_SOCKET2_DEST_IP_LABEL);
    }
    return FieldWithCaption(IDC_ETH_IP, IDC_COMPACT_IP_LABEL);
}

EthernetParamsCompact CEthernetPageCompact::BuildParams() const {
    EthernetParamsCompact params;
    params.dhcp = m_bDhcp != 0;
    params.ip = AddressOf(IDC_ETH_IP);
    params.mask = AddressOf(IDC_ETH_MASK);
    params.gateway = AddressOf(IDC_ETH_GATEWAY);
    params.keepAlive = ToValue(m_nKeepAlive);
    params.timeout = ToValue(m_nTimeout);
    // No chosen entry counts as "Server" and "TCP".
    params.socket1Client = ListSelection(IDC_COMPACT_SOCKET1_MODE) > 0;
    params.socket1Udp = ListSelection(IDC_COMPACT_SOCKET1_PROTOCOL) > 0;
    params.socket1Port = ToValue(m_nSocket1Port);
    // Socket 2's values go into the block even while the socket is off, so switching it off does
    // not clear them.
    params.socket2Enabled = m_bSocket2 != 0;
    params.socket2Client = ListSelection(IDC_COMPACT_SOCKET2_MODE) > 0;
    params.socket2Udp = ListSelection(IDC_COMPACT_SOCKET2_PROTOCOL) > 0;
    params.socket2SourcePort = ToValue(m_nSocket2SourcePort);
    params.socket2DestPort = ToValue(m_nSocket2DestPort);
    params.socket2DestIp = AddressOf(IDC_COMPACT_SOCKET2_DEST_IP);
    return params;
}

PageReplyStatus CEthernetPageCompact::DecodeReadReply() {
    EthernetParamsCompact params;
    const PageReplyStatus status = DecodePageReply(DeliveredReply(), params);
    switch (status) {
    case PageReplyStatus::BlockChecksumError:
        // A fixed text of the firmware's own language, never translated.
        ShowError("校验错误!");
        [[fallthrough]];
    case PageReplyStatus::BlockRead: {
        const std::vector<uint8_t> reply = DeliveredReply();
        const auto block = reply.begin() + static_cast<std::ptrdiff_t>(kPageHeaderSize);
        m_lastReadBlock.assign(block,
                               block + static_cast<std::ptrdiff_t>(kEthernetParamsCompactSize));
        m_lastRead = params;
        ShowParams(params);
        break;
    }
    default:
        break;
    }
    return status;
}

std::vector<std::string>
CEthernetPageCompact::FieldsDiffering(std::span<const uint8_t> written,
                                      std::span<const uint8_t> read) const {
    const auto blockOf = [](std::span<const uint8_t> page) {
        return page.size() > kPageHeaderSize ? page.subspan(kPageHeaderSize)
                                             : std::span<const uint8_t>();
    };
    const EthernetParamsCompact a = DecodeCompactBlock(blockOf(written));
    const EthernetParamsCompact b = DecodeCompactBlock(blockOf(read));
    std::vector<std::string> fields;
    const auto compare = [&](bool differs, int id, int groupId, int labelId) {
        if (!differs)
            return;
        fields.push_back(groupId != 0 ? FieldWithCaption(id, groupId, labelId).caption
                                      : FieldWithCaption(id, labelId).caption);
    };
    compare(a.dhcp != b.dhcp, IDC_ETH_DHCP, 0, IDC_COMPACT_DHCP_LABEL);
    compare(a.ip != b.ip, IDC_ETH_IP, 0, IDC_COMPACT_IP_LABEL);
    compare(a.mask != b.mask, IDC_ETH_MASK, 0, IDC_COMPACT_MASK_LABEL);
    compare(a.gateway != b.gateway, IDC_ETH_GATEWAY, 0, IDC_COMPACT_GATEWAY_LABEL);
    compare(a.keepAlive != b.keepAlive, IDC_COMPACT_KEEP_ALIVE, 0, IDC_COMPACT_KEEP_ALIVE_LABEL);
    compare(a.timeout != b.timeout, IDC_COMPACT_TIMEOUT, 0, IDC_COMPACT_TIMEOUT_LABEL);
    compare(a.socket1Client != b.socket1Client, IDC_COMPACT_SOCKET1_MODE, IDC_COMPACT_SOCKET1_GROUP,
            IDC_COMPACT_SOCKET1_MODE_LABEL);
    compare(a.socket1Port != b.socket1Port, IDC_COMPACT_SOCKET1_PORT, IDC_COMPACT_SOCKET1_GROUP,
            IDC_COMPACT_SOCKET1_PORT_LABEL);
    compare(a.socket1Udp != b.socket1Udp, IDC_COMPACT_SOCKET1_PROTOCOL, IDC_COMPACT_SOCKET1_GROUP,
            IDC_COMPACT_SOCKET1_PROTOCOL_LABEL);
    compare(a.socket2Enabled != b.socket2Enabled, IDC_COMPACT_SOCKET2_ENABLE,
            IDC_COMPACT_SOCKET2_GROUP, IDC_COMPACT_SOCKET2_ENABLE);
    compare(a.socket2Client != b.socket2Client, IDC_COMPACT_SOCKET2_MODE, IDC_COMPACT_SOCKET2_GROUP,
            IDC_COMPACT_SOCKET2_MODE_LABEL);
    compare(a.socket2SourcePort != b.socket2SourcePort, IDC_COMPACT_SOCKET2_SOURCE_PORT, 0,
            IDC_COMPACT_SOCKET2_SOURCE_PORT_LABEL);
    compare(a.socket2DestPort != b.socket2DestPort, IDC_COMPACT_SOCKET2_DEST_PORT, 0,
            IDC_COMPACT_SOCKET2_DEST_PORT_LABEL);
    compare(a.socket2DestIp != b.socket2DestIp, IDC_COMPACT_SOCKET2_DEST_IP, 0,
            IDC_COMPACT_SOCKET2_DEST_IP_LABEL);
    compare(a.socket2Udp != b.socket2Udp, IDC_COMPACT_SOCKET2_PROTOCOL, IDC_COMPACT_SOCKET2_GROUP,
            IDC_COMPACT_SOCKET2_PROTOCOL_LABEL);
    return fields;
}

void CEthernetPageCompact::TakeValues(const EthernetParamsCompact& params) {
    m_bDhcp = params.dhcp;
    m_nTimeout = ToInt(params.timeout);
    m_nKeepAlive = ToInt(params.keepAlive);
    m_nSocket1Port = ToInt(params.socket1Port);
    m_bSocket2 = params.socket2Enabled;
    m_nSocket2SourcePort = ToInt(params.socket2SourcePort);
    m_nSocket2DestPort = ToInt(params.socket2DestPort);
}

// Number and check boxes do not change here: TakeValues sets only the members, and the controls
// follow at the next exchange with save false. An exchange with save true before that would
// overwrite the new values with the old screen.
void CEthernetPageCompact::ShowParams(const EthernetParamsCompact& params) {
    TakeValues(params);
    SetAddressText(IDC_ETH_IP, params.ip);
    SetAddressText(IDC_ETH_MASK, params.mask);
    SetAddressText(IDC_ETH_GATEWAY, params.gateway);
    SetAddressText(IDC_COMPACT_SOCKET2_DEST_IP, params.socket2DestIp);
    SelectListEntry(IDC_COMPACT_SOCKET1_MODE, params.socket1Client ? 1 : 0);
    SelectListEntry(IDC_COMPACT_SOCKET1_PROTOCOL, params.socket1Udp ? 1 : 0);
    SelectListEntry(IDC_COMPACT_SOCKET2_MODE, params.socket2Client ? 1 : 0);
    SelectListEntry(IDC_COMPACT_SOCKET2_PROTOCOL, params.socket2Udp ? 1 : 0);
}
