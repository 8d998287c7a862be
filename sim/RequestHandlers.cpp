#include "RequestHandlers.h"

#include "PagePack.h"
#include "RequestFrame.h"
#include "config/EthernetParams.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"

namespace {

constexpr size_t kSearchReservedBytes = 3;
constexpr uint8_t kParameterReboot = 0;
constexpr uint8_t kParameterLogout = 1;
// The data count of a transmit reply is one byte.
constexpr size_t kMaxPageData = 255;

// search: OEM code, three reserved bytes
bool ParseSearch(ByteReader& reader, RequestFields& fields) {
    fields.parameter = reader.Get8();
    reader.Skip(kSearchReservedBytes);
    return true;
}

// login: user name, password, 0A
bool ParseLogin(ByteReader& reader, RequestFields& fields) {
    fields.texts[0] = ReadText(reader);
    fields.texts[1] = ReadText(reader);
    return reader.Get8() == kLoginTerminator;
}

// set user name and password: old user name, old password, new user name,
// new password
bool ParseSetPassword(ByteReader& reader, RequestFields& fields) {
    for (auto& text : fields.texts)
        text = ReadText(reader);
    return true;
}

// transmit: block length (2 bytes, big-endian), the block
bool ParseTransmit(ByteReader& reader, RequestFields& fields) {
    const uint16_t length = reader.Get16BE();
    fields.block = reader.GetBytes(length);
    return true;
}

// log out or reset: the parameter byte
bool ParseLogoutReset(ByteReader& reader, RequestFields& fields) {
    fields.parameter = reader.Get8();
    return true;
}

// search reply: name, CPU ID, MAC, and the model extension when it has one
void AnswerSearch(CController& controller, const RequestFields&, const RequestContext&,
                  ByteWriter& reply) {
    reply.PutText(controller.m_strName);
    reply.PutText(controller.m_strCpuId);
    reply.PutBytes(controller.m_mac);
    if (!controller.m_bExtension)
        return;
    reply.Put8(controller.m_byModel);
    reply.Put8(controller.m_byOemCode);
    reply.Put8(controller.m_byVariant);
    reply.PutBytes(controller.m_extra);
}

// login reply: CPU ID, status
void AnswerLogin(CController& controller, const RequestFields& fields,
                 const RequestContext& context, ByteWriter& reply) {
    reply.PutText(controller.m_strCpuId);
    reply.Put8(controller.Login(fields.texts[0], fields.texts[1], context.requester));
}

// set user name and password reply: CPU ID, status
void AnswerSetPassword(CController& controller, const RequestFields& fields, const RequestContext&,
                       ByteWriter& reply) {
    reply.PutText(controller.m_strCpuId);
    reply.Put8(controller.SetCredentials(fields.texts[0], fields.texts[1], fields.texts[2],
                                         fields.texts[3]));
}

// The page data answering a pack: the block for a read, an acknowledgement
// for a write whose block checks and is stored. 0 when the pack is refused.
size_t AnswerPack(CController& controller, const PagePack& pack, std::span<uint8_t> out) {
    if (pack.command == kPageCommandRead && pack.data.empty())
        return BuildReadReply(pack.value, controller.m_block, out);
    if (pack.command == kPageCommandWrite) {
        const auto block =
            CheckedWriteBlock(pack.data, CController::BlockSizeOf(controller.m_byFamily));
        if (!block.empty() && controller.StoreBlock(block))
            return BuildWriteAcknowledgement(pack.value, out);
    }
    return 0;
}

// transmit reply: CPU ID, status, and when accepted the page data count and
// the page data
void AnswerTransmit(CController& controller, const RequestFields& fields,
                    const RequestContext& context, ByteWriter& reply) {
    reply.PutText(controller.m_strCpuId);
    if (!controller.IsLoggedIn(context.requester)) {
        reply.Put8(ReplyStatus::kNotLoggedIn);
        return;
    }
    std::array<uint8_t, kMaxPageData> data{};
    PagePack pack;
    const size_t count = ParsePagePack(fields.block, pack) ? AnswerPack(controller, pack, data) : 0;
    if (count == 0) {
        reply.Put8(ReplyStatus::kRefused);
        return;
    }
    reply.Put8(ReplyStatus::kAccepted);
    reply.Put8(static_cast<uint8_t>(count));
    reply.PutBytes(std::span(data).first(count));
}

// log out or reset reply: CPU ID, status
void AnswerLogoutReset(CController& controller, const RequestFields& fields,
                       const RequestContext& context, ByteWriter& reply) {
    reply.PutText(controller.m_strCpuId);
    switch (fields.parameter) {
    case kParameterLogout:
        controller.Logout(context.requester);
        ++controller.m_counts.logouts;
        reply.Put8(ReplyStatus::kAccepted);
        break;
    case kParameterReboot:
        // The answer goes out before the controller goes quiet.
        controller.Reboot(context.now + context.rebootSilence);
        ++controller.m_counts.reboots;
        reply.Put8(ReplyStatus::kAccepted);
        break;
    default:
        reply.Put8(ReplyStatus::kFailed);
        break;
    }
}

constexpr RequestHandler kRequestHandlers[] = {
    {CMD_SEARCH, RequestKind::Search, false, ParseSearch, AnswerSearch},
    {CMD_LOGIN, RequestKind::Login, true, ParseLogin, AnswerLogin},
    {CMD_SET_PASSWORD, RequestKind::SetPassword, true, ParseSetPassword, AnswerSetPassword},
    {CMD_TRANSMIT_DATA, RequestKind::Transmit, true, ParseTransmit, AnswerTransmit},
    {CMD_LOGOUT_RESET, RequestKind::LogoutReset, true, ParseLogoutReset, AnswerLogoutReset},
};

} // namespace

const RequestHandler* FindRequestHandler(uint8_t code) {
    for (const auto& handler : kRequestHandlers) {
        if (handler.code == code)
            return &handler;
    }
    return nullptr;
}

bool ReadRequestFields(const RequestHandler& handler, std::span<const uint8_t> bytes,
                       RequestFields& fields) {
    ByteReader reader(bytes);
    if (handler.targeted)
        fields.target = ReadText(reader);
    const bool read = handler.parse(reader, fields);
    return read && !reader.Overrun() && reader.Remaining() == 0;
}
