#include "Fields.h"

#include "config/EthernetChecks.h"
#include "protocol/ReplyParser.h"
#include "res/StringTable.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace {

// Used as the index bound for EthernetParams::targets, so it must not exceed that array's size.
constexpr int kTargets = 8;
constexpr uint32_t kPortMax = 65535;
constexpr uint32_t kSecondsMax = 600; // the full page's keep-alive and timeout fields
constexpr uint32_t kCompactKeepAliveMin = 5;
constexpr uint32_t kCompactKeepAliveMax = 60;
constexpr uint32_t kCompactTimeoutMin = 10;
constexpr uint32_t kCompactTimeoutMax = 255;
constexpr int kMaxClientsMax = 8;

// One row of a family's table, for the parameter struct P. The functions own copies of whatever
// they capture, because the rows live on in static tables long after the code that built them has
// returned.
template <typename P> struct FieldRule {
    FieldInfo info;
    std::function<std::string(const P&)> get;
    std::function<std::string(P&, std::string_view)> set; // "" or why not; empty when read-only
};

// The string table's text, or the fallback when the entry is missing or empty, so that an error
// message never comes out blank.
std::string BuiltinText(unsigned id, const char* fallback) {
    const char* text = LoadBuiltinString(id);
    return text != nullptr && *text != '\0' ? text : fallback;
}

std::string RangeText(uint32_t low, uint32_t high) {
    return std::to_string(low) + ".." + std::to_string(high);
}

std::string Lowered(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// Spreadsheets write TRUE and FALSE: switches take any case.
bool ReadSwitchText(std::string_view text, bool& on) {
    static constexpr std::string_view kOn[] = {"on", "true", "1", "yes"};
    static constexpr std::string_view kOff[] = {"off", "false", "0", "no"};
    const std::string lower = Lowered(text);
    if (std::ranges::find(kOn, lower) != std::end(kOn))
        return on = true, true;
    if (std::ranges::find(kOff, lower) != std::end(kOff))
        return on = false, true;
    return false;
}

// Six pairs of hex digits with - or : between them, whatever rule refuses them.
bool IsMacShape(std::string_view text) {
    if (text.size() != 17)
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool separator = i % 3 == 2;
        if (separator ? (c != '-' && c != ':') : std::isxdigit(static_cast<unsigned char>(c)) == 0)
            return false;
    }
    return true;
}

// The whole text must be digits. A sign, a space or a trailing unit as in "10s" is refused, and so
// is a number too large for 32 bits, since from_chars then reports an error. Leading zeros are
// accepted: "007" gives 7.
bool ReadDecimal(std::string_view text, uint32_t& value) {
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

bool ReadAddressText(std::string_view text, Ipv4Bytes& address) {
    const std::string copy(text);
    in_addr parsed{};
    if (inet_pton(AF_INET, copy.c_str(), &parsed) != 1)
        return false;
    std::memcpy(address.data(), &parsed.s_addr, address.size());
    return true;
}

// The helpers from here on build a rule from an accessor that returns a reference to the member,
// so one lambda serves both getter and setter. The getter casts const away just to call it and
// only reads through the reference; an accessor must therefore change nothing itself.
template <typename P, typename Access>
FieldRule<P> SwitchField(std::string name, std::string meaning, Access access,
                         std::string note = {}) {
    return {
        {std::move(name), FieldKind::Switch, "on|off", std::move(meaning), true, std::move(note)},
        [access](const P& p) -> std::string { return access(const_cast<P&>(p)) ? "on" : "off"; },
        [access](P& p, std::string_view text) -> std::string {
            bool on = false;
            if (!ReadSwitchText(text, on))
                return "takes on or off";
            access(p) = on;
            return {};
        }};
}

// As SwitchField, for whole numbers. The bounds are inclusive and feed both the displayed range
// and the setter's test, so the two cannot drift apart. A refused value leaves the parameter as it
// was.
template <typename P, typename Access>
FieldRule<P> NumberField(std::string name, std::string meaning, Access access, uint32_t low,
                         uint32_t high, std::string note = {}) {
    return {{std::move(name), FieldKind::Number, RangeText(low, high), std::move(meaning), true,
             std::move(note)},
            [access](const P& p) { return std::to_string(access(const_cast<P&>(p))); },
            [access, low, high](P& p, std::string_view text) -> std::string {
                uint32_t value = 0;
                if (!ReadDecimal(text, value) || value < low || value > high)
                    return "takes a whole number from " + std::to_string(low) + " to " +
                           std::to_string(high);
                // Casts to the member's own type, since tcp.maxclients is an int while the other
                // numbers are uint32_t. The range test has already passed, so the value must fit
                // as long as high does.
                access(p) = static_cast<std::remove_reference_t<decltype(access(p))>>(value);
                return {};
            }};
}

template <typename P, typename Access>
FieldRule<P> AddressField(std::string name, std::string meaning, Access access) {
    return {{std::move(name), FieldKind::Address, "a.b.c.d", std::move(meaning), true, {}},
            [access](const P& p) { return FormatAddress(access(const_cast<P&>(p))); },
            [access](P& p, std::string_view text) -> std::string {
                if (!ReadAddressText(text, access(p)))
                    return "takes an IPv4 address such as 192.168.0.10";
                return {};
            }};
}

// A two-entry list kept as a flag: falseText for the first entry.
template <typename P, typename Access>
FieldRule<P> ChoiceField(std::string name, std::string meaning, Access access,
                         std::string falseText, std::string trueText, bool writable = true) {
    FieldRule<P> rule{{std::move(name),
                       FieldKind::Choice,
                       falseText + "|" + trueText,
                       std::move(meaning),
                       writable,
                       {}},
                      [access, falseText, trueText](const P& p) {
                          return access(const_cast<P&>(p)) ? trueText : falseText;
                      },
                      {}};
    // For a read-only field, set stays an empty std::function. CBlockValues::Set tests for that,
    // so the writable flag and the presence of a setter must agree.
    if (writable) {
        rule.set = [access, falseText, trueText](P& p, std::string_view text) -> std::string {
            if (text == falseText || text == trueText) {
                access(p) = text == trueText;
                return {};
            }
            return "takes " + falseText + " or " + trueText;
        };
    }
    return rule;
}

// Builds the full family's table. The order of the entries is the order in which Values returns
// them, and so the column order of an exported CSV plan. Names must be unique, because a lookup
// stops at the first match.
std::vector<FieldRule<EthernetParams>> MakeFullRules() {
    using P = EthernetParams;
    std::vector<FieldRule<P>> rules;
    rules.push_back(SwitchField<P>("dhcp", "DHCP enabled", [](P& p) -> bool& { return p.dhcp; }));
    rules.push_back(AddressField<P>("ip", "IP address", [](P& p) -> Ipv4Bytes& { return p.ip; }));
    rules.push_back(
        AddressField<P>("mask", "subnet mask", [](P& p) -> Ipv4Bytes& { return p.mask; }));
    rules.push_back(AddressField<P>("gateway", "default gateway",
                                    [](P& p) -> Ipv4Bytes& { return p.gateway; }));
    rules.push_back(
        {{"mac", FieldKind::Mac, "XX-XX-XX-XX-XX-XX", "MAC address; no byte may be 00", true, {}},
         [](const P& p) { return FormatMac(p.mac); },
         [](P& p, std::string_view text) -> std::string {
             // An empty text and a malformed one get different messages; Malformed breaks out of
             // the switch to the string table lookup below.
             switch (ParseMacText(std::string(text), p.mac)) {
             case MacTextCheck::Ok:
                 return {};
             case MacTextCheck::Empty:
                 return "MAC ERROR!";
             case MacTextCheck::Malformed:
                 break;
             }
             return BuiltinText(IDS_MAC_ADDRESS_ERROR, "MAC address ERROR!");
         }});
    rules.push_back({{"protocol",
                      FieldKind::Choice,
                      "modbus-tcp-rtu|modbus-rtu",
                      "protocol (reads \"none\" for a byte that is neither)",
                      true,
                      {}},
                     [](const P& p) -> std::string {
                         // Entries other than 0 and 1 read as "none" instead of being shown as one
                         // of the two known protocols.
                         return p.protocolEntry == 0   ? "modbus-tcp-rtu"
                                : p.protocolEntry == 1 ? "modbus-rtu"
                                                       : "none";
                     },
                     [](P& p, std::string_view text) -> std::string {
                         if (text == "modbus-tcp-rtu")
                             p.protocolEntry = 0;
                         else if (text == "modbus-rtu")
                             p.protocolEntry = 1;
                         else
                             return "takes modbus-tcp-rtu or modbus-rtu";
                         return {};
                     }});
    rules.push_back(SwitchField<P>("web.enabled", "web server enabled",
                                   [](P& p) -> bool& { return p.webServer; }));
    // The rule about tcp.port is only described here. A setter sees one field, and refusing a
    // clash at once would make the result depend on the order in which the two ports are set;
    // CheckFullBlock compares them before a write.
    rules.push_back(NumberField<P>(
        "web.port", "web server port; must differ from tcp.port",
        [](P& p) -> uint32_t& { return p.webPort; }, 0, kPortMax));
    rules.push_back(SwitchField<P>("tcp.enabled", "TCP server enabled",
                                   [](P& p) -> bool& { return p.tcpServer; }));
    rules.push_back(NumberField<P>(
        "tcp.port", "TCP server port; 8001 is refused (the controller uses it)",
        [](P& p) -> uint32_t& { return p.tcpPort; }, 0, kPortMax));
    // The note is text for the user. The setter stores the number whether or not tcp.enabled is
    // on.
    rules.push_back(NumberField<P>(
        "tcp.keepalive", "TCP server keep-alive, seconds",
        [](P& p) -> uint32_t& { return p.tcpKeepAlive; }, 0, kSecondsMax,
        "written as 0 while tcp.enabled is off"));
    rules.push_back(NumberField<P>(
        "tcp.timeout", "TCP server time-out, seconds",
        [](P& p) -> uint32_t& { return p.tcpTimeout; }, 0, kSecondsMax,
        "written as 0 while tcp.enabled is off"));
    rules.push_back(NumberField<P>(
        "tcp.maxclients", "TCP server clients N; targets past 8 - N are written disabled",
        [](P& p) -> int& { return p.maxClients; }, 0, kMaxClientsMax));
    rules.push_back(SwitchField<P>("udp.enabled", "UDP server enabled",
                                   [](P& p) -> bool& { return p.udpServer; }));
    rules.push_back(NumberField<P>(
        "udp.port", "UDP server port", [](P& p) -> uint32_t& { return p.udpPort; }, 0, kPortMax));
    rules.push_back(NumberField<P>(
        "udp.timeout", "UDP server time-out, seconds",
        [](P& p) -> uint32_t& { return p.udpTimeout; }, 0, kSecondsMax,
        "written as 0 while udp.enabled is off"));
    // Field names count from 1 and the array from 0: target1.ip is targets[0].ip, and target8.ip
    // is targets[7].ip.
    for (int i = 0; i < kTargets; ++i) {
        const std::string prefix = "target" + std::to_string(i + 1) + ".";
        const std::string which = "target " + std::to_string(i + 1) + " ";
        // Captures i by value, and the accessors below copy this lambda in turn. The rules outlive
        // the loop, so a reference to i or to target would dangle.
        auto target = [i](P& p) -> EthernetTarget& { return p.targets[static_cast<size_t>(i)]; };
        rules.push_back(SwitchField<P>(
            prefix + "enabled", which + "enabled",
            [target](P& p) -> bool& { return target(p).enabled; },
            "written off while it lies past 8 - tcp.maxclients"));
        rules.push_back(ChoiceField<P>(
            prefix + "type", which + "connection type",
            [target](P& p) -> bool& { return target(p).udp; }, "tcp", "udp"));
        rules.push_back(AddressField<P>(prefix + "ip", which + "IP address",
                                        [target](P& p) -> Ipv4Bytes& { return target(p).ip; }));
        rules.push_back(NumberField<P>(
            prefix + "port", which + "port", [target](P& p) -> uint32_t& { return target(p).port; },
            0, kPortMax, "65535 reads back as 0"));
        rules.push_back(NumberField<P>(
            prefix + "keepalive", which + "keep-alive, seconds",
            [target](P& p) -> uint32_t& { return target(p).keepAlive; }, 0, kSecondsMax));
        rules.push_back(NumberField<P>(
            prefix + "timeout", which + "time-out, seconds",
            [target](P& p) -> uint32_t& { return target(p).timeout; }, 0, kSecondsMax));
    }
    return rules;
}

// Builds the compact family's table. Fields that mean the same in both families, such as dhcp and
// ip, carry the same names, which lets an export put them in one column.
std::vector<FieldRule<EthernetParamsCompact>> MakeCompactRules() {
    using P = EthernetParamsCompact;
    std::vector<FieldRule<P>> rules;
    rules.push_back(SwitchField<P>("dhcp", "DHCP enabled", [](P& p) -> bool& { return p.dhcp; }));
    rules.push_back(AddressField<P>("ip", "IP address", [](P& p) -> Ipv4Bytes& { return p.ip; }));
    rules.push_back(
        AddressField<P>("mask", "subnet mask", [](P& p) -> Ipv4Bytes& { return p.mask; }));
    rules.push_back(AddressField<P>("gateway", "default gateway",
                                    [](P& p) -> Ipv4Bytes& { return p.gateway; }));
    // Unlike the full family's timers, these have a lower bound above zero, so 0 is refused here.
    rules.push_back(NumberField<P>(
        "keepalive", "keep-alive, seconds", [](P& p) -> uint32_t& { return p.keepAlive; },
        kCompactKeepAliveMin, kCompactKeepAliveMax));
    rules.push_back(NumberField<P>(
        "timeout", "time-out, seconds", [](P& p) -> uint32_t& { return p.timeout; },
        kCompactTimeoutMin, kCompactTimeoutMax));
    // Socket 1's mode and protocol are fixed by the controller: shown, never set.
    rules.push_back(ChoiceField<P>(
        "socket1.mode", "socket 1 mode (read-only)", [](P& p) -> bool& { return p.socket1Client; },
        "server", "client", false));
    // The final false leaves the rule without a setter.
    rules.push_back(ChoiceField<P>(
        "socket1.protocol", "socket 1 protocol (read-only)",
        [](P& p) -> bool& { return p.socket1Udp; }, "tcp", "udp", false));
    rules.push_back(NumberField<P>(
        "socket1.port", "socket 1 port", [](P& p) -> uint32_t& { return p.socket1Port; }, 0,
        kPortMax));
    rules.push_back(SwitchField<P>("socket2.enabled", "socket 2 enabled",
                                   [](P& p) -> bool& { return p.socket2Enabled; }));
    rules.push_back(ChoiceField<P>(
        "socket2.mode", "socket 2 mode", [](P& p) -> bool& { return p.socket2Client; }, "server",
        "client"));
    rules.push_back(ChoiceField<P>(
        "socket2.protocol", "socket 2 protocol", [](P& p) -> bool& { return p.socket2Udp; }, "tcp",
        "udp"));
    rules.push_back(NumberField<P>(
        "socket2.sourceport", "socket 2 source port",
        [](P& p) -> uint32_t& { return p.socket2SourcePort; }, 0, kPortMax));
    rules.push_back(NumberField<P>(
        "socket2.destport", "socket 2 destination port",
        [](P& p) -> uint32_t& { return p.socket2DestPort; }, 0, kPortMax));
    rules.push_back(AddressField<P>("socket2.destip", "socket 2 destination IP address",
                                    [](P& p) -> Ipv4Bytes& { return p.socket2DestIp; }));
    return rules;
}

// The argument is not looked at; its type alone selects the overload, so templates and visitors
// can write RulesFor(params) for either family. The table is built on the first call and then
// lives until the program ends, which keeps the pointers from FindRule valid.
const std::vector<FieldRule<EthernetParams>>& RulesFor(const EthernetParams&) {
    static const auto rules = MakeFullRules();
    return rules;
}

const std::vector<FieldRule<EthernetParamsCompact>>& RulesFor(const EthernetParamsCompact&) {
    static const auto rules = MakeCompactRules();
    return rules;
}

// Copies the descriptions out of the table, without getters and setters, so that callers need not
// know the parameter struct. A default-constructed P serves only to pick the overload.
template <typename P> std::vector<FieldInfo> InfosOf() {
    std::vector<FieldInfo> infos;
    for (const auto& rule : RulesFor(P{}))
        infos.push_back(rule.info);
    return infos;
}

// The rules by name: a plan of a whole plant looks up every field of every row.
template <typename P> const FieldRule<P>* FindRule(const P& params, std::string_view name) {
    static const auto byName = [&] {
        std::unordered_map<std::string_view, const FieldRule<P>*> index;
        for (const auto& rule : RulesFor(params))
            index.emplace(rule.info.name, &rule);
        return index;
    }();
    const auto found = byName.find(name);
    return found == byName.end() ? nullptr : found->second;
}

// Checks what a single setter cannot see, and values that came from a controller and never went
// through a setter. Returns the first problem found, the MAC address before the ports, or "" when
// there is none.
std::string CheckFullBlock(const EthernetParams& p) {
    MacBytes mac{};
    // Formats the address and parses it again so that the stored bytes face the same rules as
    // typed text. The parsed copy in mac is not used afterwards.
    switch (ParseMacText(FormatMac(p.mac), mac)) {
    case MacTextCheck::Ok:
        break;
    case MacTextCheck::Empty:
        return "MAC ERROR!";
    case MacTextCheck::Malformed:
        return BuiltinText(IDS_MAC_ADDRESS_ERROR, "MAC address ERROR!") + " (mac " +
               FormatMac(p.mac) + ")";
    }
    switch (CheckServerPorts(p.webPort, p.tcpPort)) {
    case ServerPortCheck::Ok:
        return {};
    case ServerPortCheck::TcpPortUsedInternally: {
        const std::string format =
            BuiltinText(IDS_PORT_USED_INTERNALLY,
                        "The port: %s is used by PLC internally, please change to another!");
        // The table's text has one %s for the port.
        const size_t at = format.find("%s");
        // The port is spliced in by hand instead of passing the table's text to printf as a
        // format. If the text has no %s it is shown as it is; otherwise the two characters at the
        // found position are replaced by the number.
        return at == std::string::npos
                   ? format
                   : format.substr(0, at) + std::to_string(kPortUsedInternally) +
                         format.substr(at + 2);
    }
    case ServerPortCheck::TcpPortEqualsWebPort:
        return BuiltinText(
            IDS_TCP_WEB_PORT_SAME,
            "The TCP port and the WEB port must not be the same, otherwise the PLC will not work!");
    }
    return {};
}

// Copies the encoded block into a vector, so that both families yield the same type; std::visit
// requires that of its visitor.
template <typename P> std::vector<uint8_t> EncodedOf(const P& params) {
    const auto block = EncodeBlock(params);
    return {block.begin(), block.end()};
}

} // namespace

const char* FamilyName(Family family) {
    return family == Family::Full ? "full" : "compact";
}

// Only models 0 and 1 have a known block layout. Any other gives nullopt, and callers must handle
// that before they read: the export command reports such a controller and skips it.
std::optional<Family> FamilyOfModel(uint8_t model) {
    switch (model) {
    case 0:
        return Family::Full;
    case 1:
        return Family::Compact;
    default:
        return std::nullopt;
    }
}

// Both lists are built on the first call, whichever family is asked for. The reference stays valid
// until the program ends.
const std::vector<FieldInfo>& FieldsOf(Family family) {
    static const auto full = InfosOf<EthernetParams>();
    static const auto compact = InfosOf<EthernetParamsCompact>();
    return family == Family::Full ? full : compact;
}

const FieldInfo* FindField(Family family, std::string_view name) {
    using Index = std::unordered_map<std::string_view, const FieldInfo*>;
    const auto indexOf = [](Family each) {
        Index index;
        for (const auto& info : FieldsOf(each))
            index.emplace(info.name, &info);
        return index;
    };
    static const Index full = indexOf(Family::Full);
    static const Index compact = indexOf(Family::Compact);
    const Index& index = family == Family::Full ? full : compact;
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}

Family CBlockValues::GetFamily() const {
    return std::holds_alternative<EthernetParams>(m_params) ? Family::Full : Family::Compact;
}

// Walks the table in order, so two objects of one family return the same names at the same
// positions. ChangesTo relies on that. Read-only fields are included.
std::vector<FieldValue> CBlockValues::Values() const {
    return std::visit(
        [](const auto& params) {
            std::vector<FieldValue> values;
            for (const auto& rule : RulesFor(params))
                values.push_back({rule.info.name, rule.get(params)});
            return values;
        },
        m_params);
}

// Tells an unknown field, nullopt, from a field whose text happens to be empty.
std::optional<std::string> CBlockValues::Get(std::string_view name) const {
    return std::visit(
        [name](const auto& params) -> std::optional<std::string> {
            const auto* rule = FindRule(params, name);
            if (rule == nullptr)
                return std::nullopt;
            return rule->get(params);
        },
        m_params);
}

// Changes the held parameters in place and returns "" on success, or a message ready to show. For
// tcp.port=abc it reads "tcp.port=abc: takes a whole number from 0 to 65535". Only this field is
// checked, so success does not mean that the block as a whole passes CheckBeforeWrite.
std::string CBlockValues::Set(std::string_view name, std::string_view value) {
    const Family family = GetFamily();
    return std::visit(
        [&](auto& params) -> std::string {
            const auto* rule = FindRule(params, name);
            if (rule == nullptr)
                return "no field \"" + std::string(name) + "\" in the " + FamilyName(family) +
                       " family (corvian fields lists them)";
            // Calling an empty std::function would throw, so read-only fields must be caught
            // before the call below.
            if (!rule->set)
                return std::string(name) + " is read-only";
            const std::string error = rule->set(params, value);
            return error.empty() ? error
                                 : std::string(name) + "=" + std::string(value) + ": " + error;
        },
        m_params);
}

bool CBlockValues::MayHold(std::string_view name, std::string_view value) const {
    const FieldInfo* info = FindField(GetFamily(), name);
    if (info == nullptr)
        return false;
    uint32_t number = 0;
    switch (info->kind) {
    case FieldKind::Number:
        return ReadDecimal(value, number) && number <= kPortMax;
    case FieldKind::Mac:
        return IsMacShape(value);
    case FieldKind::Switch:
    case FieldKind::Address:
    case FieldKind::Choice:
        break;
    }
    return false;
}

std::optional<std::string> CBlockValues::HeldForm(std::string_view name,
                                                  std::string_view value) const {
    const FieldInfo* info = FindField(GetFamily(), name);
    if (info == nullptr || !MayHold(name, value))
        return std::nullopt;
    if (info->kind == FieldKind::Mac) {
        std::string mac = Lowered(value);
        for (char& c : mac)
            c = c == ':' ? '-' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return mac;
    }
    uint32_t number = 0;
    ReadDecimal(value, number);
    return std::to_string(number);
}

std::vector<uint8_t> CBlockValues::EncodedBlock() const {
    return std::visit([](const auto& params) { return EncodedOf(params); }, m_params);
}

std::vector<uint8_t> CBlockValues::WriteRequest() const {
    return std::visit([](const auto& params) { return BuildWriteRequest(params); }, m_params);
}

// Encodes the block and decodes it again, giving the values as the wire form holds them. Anything
// the encoding drops or rewrites shows up as a difference when the result is compared with the
// original through ChangesTo.
CBlockValues CBlockValues::AsWritten() const {
    const std::vector<uint8_t> block = EncodedBlock();
    if (GetFamily() == Family::Full)
        return CBlockValues(DecodeFullBlock(block));
    return CBlockValues(DecodeCompactBlock(block));
}

// Lists the fields whose texts differ, with this object's value first and the other's second.
// Objects of different families give an empty list, the same as equal ones, so a caller that could
// mix families must compare GetFamily first.
std::vector<FieldChange> CBlockValues::ChangesTo(const CBlockValues& other) const {
    std::vector<FieldChange> changes;
    if (other.GetFamily() != GetFamily())
        return changes;
    const auto mine = Values();
    const auto theirs = other.Values();
    for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
        if (mine[i].value != theirs[i].value)
            changes.push_back({mine[i].name, mine[i].value, theirs[i].value});
    }
    return changes;
}

// Only the full family has checks here; a compact block returns "" at once. The fields are not
// changed, so the caller decides whether a message stops the write.
std::string CBlockValues::CheckBeforeWrite() const {
    if (const auto* full = std::get_if<EthernetParams>(&m_params))
        return CheckFullBlock(*full);
    return {};
}

// Decodes a reply to a block read as the given family. On success values and block are both filled
// and error is empty; on failure values is empty and error says why. Callers can thus test values
// alone, as the export command does.
ReadBlockResult ReadBlockReply(Family family, std::span<const uint8_t> reply) {
    ReadBlockResult result;
    const size_t blockSize =
        family == Family::Full ? kEthernetParamsSize : kEthernetParamsCompactSize;
    const uint8_t expectedCount = family == Family::Full ? kReadReplyCount : kReadReplyCountCompact;
    // Catches a block of another size before decoding, so the message can name both sizes. The
    // size tests come before the bytes they guard. Bytes 4 and 5 form the command, high byte
    // first; a reply with any other command goes on to the decoder, which classifies it.
    if (reply.size() > 3 && reply[3] != expectedCount && reply.size() > 5 &&
        (reply[4] << 8 | reply[5]) == kPageCommandRead) {
        // The count includes 6 bytes that are not part of the block: a count of 70 is reported as
        // 64 bytes. Counts below 6 are reported as 0 instead of a negative number.
        result.error = "the block read has " + std::to_string(reply[3] < 6 ? 0 : reply[3] - 6) +
                       " bytes, not the " + std::to_string(blockSize) + " of the " +
                       FamilyName(family) + " family";
        return result;
    }
    PageReplyStatus status = PageReplyStatus::Ignored;
    if (family == Family::Full) {
        EthernetParams params;
        status = DecodePageReply(reply, params);
        // Stored before the status is known, which is why every failure below has to reach the
        // reset at the end.
        result.values.emplace(params);
    } else {
        EthernetParamsCompact params;
        status = DecodePageReply(reply, params);
        result.values.emplace(params);
    }
    switch (status) {
    case PageReplyStatus::BlockRead:
        // Makes sure the block lies wholly inside the reply before subspan cuts it out; a span
        // reaching past the end would be undefined behaviour. The raw bytes are copied, so the
        // result does not depend on the reply buffer.
        if (reply.size() >= kPageHeaderSize + blockSize) {
            const auto block = reply.subspan(kPageHeaderSize, blockSize);
            result.block.assign(block.begin(), block.end());
            return result;
        }
        result.error = "the reply ends inside the block";
        break;
    case PageReplyStatus::BlockChecksumError:
        result.error =
            "the block read has a wrong checksum (" +
            std::string(family == Family::Full ? BuiltinText(IDS_CHECKSUM_ERROR, "Checksum ERROR!")
                                               : "校验错误!") +
            ")";
        break;
    case PageReplyStatus::WriteAcknowledged:
        result.error = "a read was answered with a write acknowledgement";
        break;
    case PageReplyStatus::Ignored:
    case PageReplyStatus::BlockTooShort:
        result.error = "the reply carries no block";
        break;
    }
    // Reached only on failure, since a good block has already returned. Drops the values stored
    // above so that half-decoded settings are never taken for real ones.
    result.values.reset();
    return result;
}
