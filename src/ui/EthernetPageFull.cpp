#include "ui/EthernetPageFull.h"

#include "config/EthernetChecks.h"
#include "module/CorvianApp.h"
#include "platform/ComboBoxCtrl.h"
#include "platform/QtText.h"
#include "protocol/ReplyParser.h"
#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "util/TextUtil.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int CEthernetPageFull::s_nOperation = 0;

namespace {

// Must match the eight-element target arrays in the class; the loops below index them, and the
// control id tables, from 0 to 7.
constexpr int kTargets = 8;
constexpr int kPortHigh = 65535;
constexpr int kSecondsHigh = 600;

constexpr std::array<const char*, 2> kProtocolEntries{"MODBUS-TCP RTU", "MODBUS-RTU"};
// Each entry's index equals its number, so the selection can go into the block as maxClients and a
// block's maxClients can select its entry without conversion.
constexpr std::array<const char*, 9> kMaxClientsEntries{"0", "1", "2", "3", "4",
                                                        "5", "6", "7", "8"};
constexpr std::array<const char*, 2> kTargetTypeEntries{"TCP", "UDP"};

// The three local address fields and their captions, greyed while DHCP is on.
constexpr std::array<int, 6> kLocalAddressIds{IDC_FULL_IP_LABEL,      IDC_ETH_IP,
                                              IDC_FULL_MASK_LABEL,    IDC_ETH_MASK,
                                              IDC_FULL_GATEWAY_LABEL, IDC_ETH_GATEWAY};
// The "S" unit labels are never greyed.
constexpr std::array<int, 6> kTcpServerIds{IDC_FULL_TCP_PORT_LABEL,       IDC_FULL_TCP_PORT,
                                           IDC_FULL_TCP_KEEP_ALIVE_LABEL, IDC_FULL_TCP_KEEP_ALIVE,
                                           IDC_FULL_TCP_TIMEOUT_LABEL,    IDC_FULL_TCP_TIMEOUT};
// The port label of the UDP server stays enabled.
constexpr std::array<int, 3> kUdpServerIds{IDC_FULL_UDP_PORT, IDC_FULL_UDP_TIMEOUT_LABEL,
                                           IDC_FULL_UDP_TIMEOUT};

} // namespace

CEthernetPageFull::CEthernetPageFull(CDialogBase* configWindow)
    : CEthernetPage(IDD_ETHERNET_FULL, configWindow, s_nOperation) {
    // TakeValues leaves m_nTargetCount alone, so it keeps its initial 8 until a list choice or a
    // read reply sets it.
    TakeValues(EthernetParams{});

    for (int id :
         std::initializer_list<int>{IDC_ETH_DHCP, IDC_FULL_TCP_ENABLE, IDC_FULL_UDP_ENABLE})
        BindCommand(id, [this] { RefreshEnableRules(); });
    for (int id : kFullTargetEnableIds)
        BindCommand(id, [this] { RefreshEnableRules(); });
    BindNotify(IDC_FULL_TCP_MAX_CLIENTS, ControlNotification::SelectionChange,
               [this] { OnMaxClientsChosen(); });
}

void CEthernetPageFull::DoDataExchange(bool save) {
    CEthernetPage::DoDataExchange(save);
    ExchangeCheck(save, IDC_FULL_WEB_SERVER, m_bWebServer);
    ExchangeCheck(save, IDC_FULL_TCP_ENABLE, m_bTcpServer);
    ExchangeCheck(save, IDC_FULL_UDP_ENABLE, m_bUdpServer);
    ExchangeCheck(save, IDC_ETH_DHCP, m_bDhcp);
    ExchangeInt(save, IDC_FULL_WEB_PORT, m_nWebPort);
    ExchangeInt(save, IDC_FULL_TCP_PORT, m_nTcpPort);
    ExchangeInt(save, IDC_FULL_UDP_PORT, m_nUdpPort);
    ExchangeInt(save, IDC_FULL_TCP_KEEP_ALIVE, m_nTcpKeepAlive);
    ExchangeInt(save, IDC_FULL_TCP_TIMEOUT, m_nTcpTimeout);
    ExchangeInt(save, IDC_FULL_UDP_TIMEOUT, m_nUdpTimeout);
    for (int k = 0; k < kTargets; ++k) {
        ExchangeCheck(save, kFullTargetEnableIds[k], m_bTarget[k]);
        ExchangeInt(save, kFullTargetPortIds[k], m_nTargetPort[k]);
        ExchangeInt(save, kFullTargetKeepAliveIds[k], m_nTargetKeepAlive[k]);
        ExchangeInt(save, kFullTargetTimeoutIds[k], m_nTargetTimeout[k]);
    }
}

void CEthernetPageFull::InitControls() {
    FillList(IDC_ETH_PROTOCOL, kProtocolEntries);
    FillList(IDC_FULL_TCP_MAX_CLIENTS, kMaxClientsEntries);
    for (int id : kFullTargetTypeIds)
        FillList(id, kTargetTypeEntries);
    SetMacMask(IDC_FULL_MAC, "##-##-##-##-##-##");
    for (int id :
         std::initializer_list<int>{IDC_FULL_WEB_PORT, IDC_FULL_TCP_PORT, IDC_FULL_UDP_PORT})
        SetNumericRange(id, 0, kPortHigh);
    for (int id : std::initializer_list<int>{IDC_FULL_TCP_KEEP_ALIVE, IDC_FULL_TCP_TIMEOUT,
                                             IDC_FULL_UDP_TIMEOUT})
        SetNumericRange(id, 0, kSecondsHigh);
    for (int k = 0; k < kTargets; ++k) {
        SetNumericRange(kFullTargetPortIds[k], 0, kPortHigh);
        SetNumericRange(kFullTargetKeepAliveIds[k], 0, kSecondsHigh);
        SetNumericRange(kFullTargetTimeoutIds[k], 0, kSecondsHigh);
    }
    // Addresses have no members, so the data exchange cannot put their defaults on the page; they
    // are set here instead.
    const EthernetParams defaults;
    SetAddressText(IDC_ETH_IP, defaults.ip);
    SetAddressText(IDC_ETH_MASK, defaults.mask);
    SetAddressText(IDC_ETH_GATEWAY, defaults.gateway);
    for (int k = 0; k < kTargets; ++k)
        SetAddressText(kFullTargetIpIds[k], defaults.targets[k].ip);
}

// Works from the members, so they must have been exchanged first. With m_nTargetCount 5, rows 0 to
// 4 can be ticked; rows 5 to 7 are wholly disabled even if their box is ticked.
void CEthernetPageFull::ApplyEnableRules() {
    EnableAll(kTcpServerIds, m_bTcpServer != 0);
    EnableAll(kLocalAddressIds, m_bDhcp == 0);
    EnableAll(kUdpServerIds, m_bUdpServer != 0);
    for (int k = 0; k < kTargets; ++k) {
        const bool usable = k < m_nTargetCount;
        const bool active = usable && m_bTarget[k] != 0;
        // A usable row's box stays enabled when unticked, or the row could not be switched on
        // again.
        EnableDlgItem(kFullTargetEnableIds[k], usable);
        for (int id : std::initializer_list<int>{kFullTargetIpIds[k], kFullTargetPortIds[k],
                                                 kFullTargetKeepAliveIds[k], kFullTargetTypeIds[k],
                                                 kFullTargetTimeoutIds[k]})
            EnableDlgItem(id, active);
    }
}

// Takes the typed values in before anything else, because the exchange at the end writes the
// members back and would otherwise replace fresh typing with older values.
void CEthernetPageFull::OnMaxClientsChosen() {
    UpdateData(true);
    const int entry = ListSelection(IDC_FULL_TCP_MAX_CLIENTS);
    // Choosing "3" gives 8 - 3 = 5 targets. With nothing chosen the selection is negative; the
    // check keeps it from indexing the table, and the old count stays.
    if (entry >= 0)
        m_nTargetCount = kTargets - std::atoi(kMaxClientsEntries[static_cast<size_t>(entry)]);
    ApplyEnableRules();
    UpdateData(false);
}

// Besides checking, it leaves the parsed address in m_macToWrite, which BuildParams copies; a
// block built without this step would carry the MAC of an earlier check, or the initial zeros.
bool CEthernetPageFull::CheckTypedTexts() {
    switch (ParseMacText(GetDlgItemText(IDC_FULL_MAC), m_macToWrite)) {
    case MacTextCheck::Ok:
        return true;
    case MacTextCheck::Empty:
        ShowError("MAC ERROR!");
        return false;
    case MacTextCheck::Malformed:
        ShowError(TheApp().GetStringOr(IDS_MAC_ADDRESS_ERROR, "MAC address ERROR!"));
        return false;
    }
    return false;
}

std::vector<CEthernetPage::WriteField> CEthernetPageFull::NumberFields() const {
    std::vector<WriteField> fields{
        HeldField(FieldWithCaption(IDC_FULL_WEB_PORT, IDC_FULL_WEB_PORT_LABEL),
                  &EthernetParams::webPort),
        HeldField(FieldWithCaption(IDC_FULL_TCP_PORT, IDC_FULL_TCP_GROUP, IDC_FULL_TCP_PORT_LABEL),
                  &EthernetParams::tcpPort),
        HeldField(FieldWithCaption(IDC_FULL_TCP_KEEP_ALIVE, IDC_FULL_TCP_GROUP,
                                   IDC_FULL_TCP_KEEP_ALIVE_LABEL),
                  &EthernetParams::tcpKeepAlive),
        HeldField(
            FieldWithCaption(IDC_FULL_TCP_TIMEOUT, IDC_FULL_TCP_GROUP, IDC_FULL_TCP_TIMEOUT_LABEL),
            &EthernetParams::tcpTimeout),
        HeldField(FieldWithCaption(IDC_FULL_UDP_PORT, IDC_FULL_UDP_GROUP, IDC_FULL_UDP_PORT_LABEL),
                  &EthernetParams::udpPort),
        HeldField(
            FieldWithCaption(IDC_FULL_UDP_TIMEOUT, IDC_FULL_UDP_GROUP, IDC_FULL_UDP_TIMEOUT_LABEL),
            &EthernetParams::udpTimeout),
    };
    for (int k = 0; k < kTargets; ++k) {
        fields.push_back(HeldTargetField(kFullTargetPortIds[k], k, IDC_FULL_TARGET_PORT_HEADING,
                                         &EthernetTarget::port));
        fields.push_back(HeldTargetField(kFullTargetKeepAliveIds[k], k,
                                         IDC_FULL_TARGET_KEEP_ALIVE_HEADING,
                                         &EthernetTarget::keepAlive));
        fields.push_back(HeldTargetField(kFullTargetTimeoutIds[k], k,
                                         IDC_FULL_TARGET_TIMEOUT_HEADING,
                                         &EthernetTarget::timeout));
    }
    return fields;
}

std::vector<CEthernetPage::WriteField> CEthernetPageFull::AddressFields() const {
    std::vector<WriteField> fields{
        FieldWithCaption(IDC_ETH_IP, IDC_FULL_IP_LABEL),
        FieldWithCaption(IDC_ETH_MASK, IDC_FULL_MASK_LABEL),
        FieldWithCaption(IDC_ETH_GATEWAY, IDC_FULL_GATEWAY_LABEL),
    };
    for (int k = 0; k < kTargets; ++k)
        fields.push_back(TargetField(kFullTargetIpIds[k], k, IDC_FULL_TARGET_IP_HEADING));
    return fields;
}

CEthernetPage::WriteField CEthernetPageFull::HeldField(WriteField field,
                                                       uint32_t EthernetParams::*value) const {
    // The field shows the value as the page's int.
    if (m_lastRead)
        field.held = ToInt((*m_lastRead).*value);
    return field;
}

CEthernetPage::WriteField
CEthernetPageFull::HeldTargetField(int id, int target, int headingId,
                                   uint32_t EthernetTarget::*value) const {
    WriteField field = TargetField(id, target, headingId);
    if (m_lastRead)
        field.held = ToInt(m_lastRead->targets[static_cast<size_t>(target)].*value);
    return field;
}

// The row index starts at 0 while the caption starts at 1, so index 2 is named "Target 3". The
// heading is read from the page, so it appears in the language shown there.
CEthernetPage::WriteField CEthernetPageFull::TargetField(int id, int target, int headingId) const {
    const std::string row =
        FormatWithNumber(TheApp().GetStringOr(IDS_TARGET_ROW, "Target %d"), target + 1);
    return {id, row + " " + GetDlgItemText(headingId)};
}

// Both ports are checked whether or not their servers are switched on.
bool CEthernetPageFull::CheckNumbers() {
    switch (CheckServerPorts(ToValue(m_nWebPort), ToValue(m_nTcpPort))) {
    case ServerPortCheck::Ok:
        return true;
    case ServerPortCheck::TcpPortUsedInternally: {
        const std::string format = TheApp().GetStringOr(
            IDS_PORT_USED_INTERNALLY,
            "The port: %s is used by PLC internally, please change to another!");
        ShowError(FormatWithText(format, std::to_string(kPortUsedInternally)));
        return false;
    }
    case ServerPortCheck::TcpPortEqualsWebPort:
        ShowError(TheApp().GetStringOr(IDS_TCP_WEB_PORT_SAME,
                                       "The TCP port and the WEB port must not be the same, "
                                       "otherwise the PLC will not work!"));
        return false;
    }
    return false;
}

CEthernetPage::WriteBlock CEthernetPageFull::BuildWriteBlock() {
    const EthernetParams params = BuildParams();
    return {BuildWriteRequest(params, m_lastReadBlock), FindAddressFaults(params)};
}

CEthernetPage::WriteField CEthernetPageFull::AddressFieldOf(const AddressFault& fault) const {
    switch (fault.field) {
    case AddressField::LocalIp:
        break;
    case AddressField::Mask:
        return FieldWithCaption(IDC_ETH_MASK, IDC_FULL_MASK_LABEL);
    case AddressField::Gateway:
        return FieldWithCaption(IDC_ETH_GATEWAY, IDC_FULL_GATEWAY_LABEL);
    case AddressField::TargetIp: {
        // Keeps the index within the id table: 9 becomes 7 and -1 becomes 0.
        const int target = std::clamp(fault.target, 0, kTargets - 1);
        return TargetField(kFullTargetIpIds[static_cast<size_t>(target)], target,
                           IDC_FULL_TARGET_IP_HEADING);
    }
    }
    return FieldWithCaption(IDC_ETH_IP, IDC_FULL_IP_LABEL);
}

EthernetParams CEthernetPageFull::BuildParams() const {
    EthernetParams params;
    params.mac = m_macToWrite;
    params.dhcp = m_bDhcp != 0;
    params.ip = AddressOf(IDC_ETH_IP);
    params.mask = AddressOf(IDC_ETH_MASK);
    params.gateway = AddressOf(IDC_ETH_GATEWAY);
    params.webServer = m_bWebServer != 0;
    params.webPort = ToValue(m_nWebPort);
    // No chosen entry is negative and is written as 0 clients.
    params.maxClients = std::max(ListSelection(IDC_FULL_TCP_MAX_CLIENTS), 0);
    params.tcpServer = m_bTcpServer != 0;
    params.tcpPort = ToValue(m_nTcpPort);
    params.tcpKeepAlive = ToValue(m_nTcpKeepAlive);
    params.tcpTimeout = ToValue(m_nTcpTimeout);
    params.udpServer = m_bUdpServer != 0;
    params.udpPort = ToValue(m_nUdpPort);
    params.udpTimeout = ToValue(m_nUdpTimeout);
    for (int k = 0; k < kTargets; ++k) {
        EthernetTarget& target = params.targets[k];
        // A box can stay ticked after its row dropped out of range: with a count of 5, a tick in
        // row 6 is written as off. The other values of the row are written in any case.
        target.enabled = m_bTarget[k] != 0 && k < m_nTargetCount;
        target.udp = ListSelection(kFullTargetTypeIds[k]) > 0;
        target.ip = AddressOf(kFullTargetIpIds[k]);
        target.port = ToValue(m_nTargetPort[k]);
        target.keepAlive = ToValue(m_nTargetKeepAlive[k]);
        target.timeout = ToValue(m_nTargetTimeout[k]);
    }
    params.protocolEntry = ListSelection(IDC_ETH_PROTOCOL);
    return params;
}

PageReplyStatus CEthernetPageFull::DecodeReadReply() {
    EthernetParams params;
    const PageReplyStatus status = DecodePageReply(DeliveredReply(), params);
    switch (status) {
    case PageReplyStatus::BlockChecksumError:
        ShowError(TheApp().GetStringOr(IDS_CHECKSUM_ERROR, "Checksum ERROR!"));
        [[fallthrough]];
    case PageReplyStatus::BlockRead: {
        const std::vector<uint8_t> reply = DeliveredReply();
        const auto block = reply.begin() + static_cast<std::ptrdiff_t>(kPageHeaderSize);
        m_lastReadBlock.assign(block, block + static_cast<std::ptrdiff_t>(kEthernetParamsSize));
        m_lastRead = params;
        ShowParams(params);
        break;
    }
    default:
        break;
    }
    return status;
}

std::vector<std::string> CEthernetPageFull::FieldsDiffering(std::span<const uint8_t> written,
                                                            std::span<const uint8_t> read) const {
    const auto blockOf = [](std::span<const uint8_t> page) {
        return page.size() > kPageHeaderSize ? page.subspan(kPageHeaderSize)
                                             : std::span<const uint8_t>();
    };
    const EthernetParams a = DecodeFullBlock(blockOf(written));
    const EthernetParams b = DecodeFullBlock(blockOf(read));
    std::vector<std::string> fields;
    const auto compare = [&](bool differs, std::string caption) {
        if (differs)
            fields.push_back(std::move(caption));
    };
    const auto caption = [this](int id, int labelId) {
        return FieldWithCaption(id, labelId).caption;
    };
    const auto grouped = [this](int id, int groupId, int labelId) {
        return FieldWithCaption(id, groupId, labelId).caption;
    };
    compare(a.dhcp != b.dhcp, caption(IDC_ETH_DHCP, IDC_FULL_DHCP_LABEL));
    compare(a.ip != b.ip, caption(IDC_ETH_IP, IDC_FULL_IP_LABEL));
    compare(a.mask != b.mask, caption(IDC_ETH_MASK, IDC_FULL_MASK_LABEL));
    compare(a.gateway != b.gateway, caption(IDC_ETH_GATEWAY, IDC_FULL_GATEWAY_LABEL));
    compare(a.webServer != b.webServer, caption(IDC_FULL_WEB_SERVER, IDC_FULL_WEB_SERVER_LABEL));
    compare(a.webPort != b.webPort, caption(IDC_FULL_WEB_PORT, IDC_FULL_WEB_PORT_LABEL));
    compare(a.protocolEntry != b.protocolEntry, caption(IDC_ETH_PROTOCOL, IDC_FULL_PROTOCOL_LABEL));
    compare(a.mac != b.mac, caption(IDC_FULL_MAC, IDC_FULL_MAC_LABEL));
    compare(a.tcpServer != b.tcpServer,
            grouped(IDC_FULL_TCP_ENABLE, IDC_FULL_TCP_GROUP, IDC_FULL_TCP_ENABLE));
    compare(a.tcpPort != b.tcpPort,
            grouped(IDC_FULL_TCP_PORT, IDC_FULL_TCP_GROUP, IDC_FULL_TCP_PORT_LABEL));
    compare(a.tcpKeepAlive != b.tcpKeepAlive,
            grouped(IDC_FULL_TCP_KEEP_ALIVE, IDC_FULL_TCP_GROUP, IDC_FULL_TCP_KEEP_ALIVE_LABEL));
    compare(a.maxClients != b.maxClients,
            grouped(IDC_FULL_TCP_MAX_CLIENTS, IDC_FULL_TCP_GROUP, IDC_FULL_TCP_MAX_CLIENTS_LABEL));
    compare(a.tcpTimeout != b.tcpTimeout,
            grouped(IDC_FULL_TCP_TIMEOUT, IDC_FULL_TCP_GROUP, IDC_FULL_TCP_TIMEOUT_LABEL));
    compare(a.udpServer != b.udpServer,
            grouped(IDC_FULL_UDP_ENABLE, IDC_FULL_UDP_GROUP, IDC_FULL_UDP_ENABLE));
    compare(a.udpPort != b.udpPort,
            grouped(IDC_FULL_UDP_PORT, IDC_FULL_UDP_GROUP, IDC_FULL_UDP_PORT_LABEL));
    compare(a.udpTimeout != b.udpTimeout,
            grouped(IDC_FULL_UDP_TIMEOUT, IDC_FULL_UDP_GROUP, IDC_FULL_UDP_TIMEOUT_LABEL));
    for (int k = 0; k < kTargets; ++k) {
        const EthernetTarget& x = a.targets[static_cast<size_t>(k)];
        const EthernetTarget& y = b.targets[static_cast<size_t>(k)];
        const auto target = [&](int id, int headingId) {
            return TargetField(id, k, headingId).caption;
        };
        compare(x.enabled != y.enabled,
                grouped(kFullTargetEnableIds[k], IDC_FULL_TARGET_GROUP, kFullTargetEnableIds[k]));
        compare(x.ip != y.ip, target(kFullTargetIpIds[k], IDC_FULL_TARGET_IP_HEADING));
        compare(x.port != y.port, target(kFullTargetPortIds[k], IDC_FULL_TARGET_PORT_HEADING));
        compare(x.keepAlive != y.keepAlive,
                target(kFullTargetKeepAliveIds[k], IDC_FULL_TARGET_KEEP_ALIVE_HEADING));
        compare(x.udp != y.udp, target(kFullTargetTypeIds[k], IDC_FULL_TARGET_TYPE_HEADING));
        compare(x.timeout != y.timeout,
                target(kFullTargetTimeoutIds[k], IDC_FULL_TARGET_TIMEOUT_HEADING));
    }
    return fields;
}

// Members only; maxClients, list choices, addresses and the MAC are not taken, so a caller that
// shows a block must handle them itself, as ShowParams does.
void CEthernetPageFull::TakeValues(const EthernetParams& params) {
    m_bDhcp = params.dhcp;
    m_bWebServer = params.webServer;
    m_bTcpServer = params.tcpServer;
    m_bUdpServer = params.udpServer;
    m_nWebPort = ToInt(params.webPort);
    m_nTcpPort = ToInt(params.tcpPort);
    m_nUdpPort = ToInt(params.udpPort);
    m_nTcpKeepAlive = ToInt(params.tcpKeepAlive);
    m_nTcpTimeout = ToInt(params.tcpTimeout);
    m_nUdpTimeout = ToInt(params.udpTimeout);
    for (int k = 0; k < kTargets; ++k) {
        const EthernetTarget& target = params.targets[k];
        m_bTarget[k] = target.enabled;
        m_nTargetPort[k] = ToInt(target.port);
        m_nTargetKeepAlive[k] = ToInt(target.keepAlive);
        m_nTargetTimeout[k] = ToInt(target.timeout);
    }
}

void CEthernetPageFull::ShowParams(const EthernetParams& params) {
    TakeValues(params);
    SetAddressText(IDC_ETH_IP, params.ip);
    SetAddressText(IDC_ETH_MASK, params.mask);
    SetAddressText(IDC_ETH_GATEWAY, params.gateway);
    SelectListEntry(IDC_FULL_TCP_MAX_CLIENTS, params.maxClients);
    m_nTargetCount = kTargets - params.maxClients;
    for (int k = 0; k < kTargets; ++k) {
        SetAddressText(kFullTargetIpIds[k], params.targets[k].ip);
        SelectListEntry(kFullTargetTypeIds[k], params.targets[k].udp ? 1 : 0);
    }
    SetDlgItemText(IDC_FULL_MAC, FormatMac(params.mac));
    ShowProtocol(params);
}

void CEthernetPageFull::ShowProtocol(const EthernetParams& params) {
    SelectListEntry(IDC_ETH_PROTOCOL, params.protocolEntry);
    auto* list = GetControl<CComboBoxCtrl>(IDC_ETH_PROTOCOL);
    if (!list)
        return;
    // An empty list would hide that the controller holds another protocol.
    constexpr size_t kProtocolOffset = 180;
    QString shown;
    if (params.protocolEntry == kNoProtocolEntry && m_lastReadBlock.size() > kProtocolOffset)
        shown =
            ToQString(FormatWithNumber(TheApp().GetStringOr(IDS_PROTOCOL_UNKNOWN, "unknown (%d)"),
                                       m_lastReadBlock[kProtocolOffset]));
    list->setPlaceholderText(shown);
}
