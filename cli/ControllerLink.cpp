#include "ControllerLink.h"

#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/LogText.h"
#include "transport/Log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Ports tried from g_nNextLocalPort on before giving up.
constexpr int kPortsToTry = 1000;
constexpr size_t kRequestBufferSize = 512;
constexpr size_t kReceiveBufferSize = 1024;
constexpr size_t kWorkAreaSize = 255;

// The search request's OEM code comes from a source function; this run's
// code stays here while the link searches.
uint8_t s_searchOemCode = 0;
uint8_t SearchOemCode() {
    return s_searchOemCode;
}

int RemainingMs(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

} // namespace

int CControllerLink::Open(const std::string& adapterIp, std::string& error) {
    for (int tries = 0; tries < kPortsToTry; ++tries) {
        if (OpenSearchSocket(adapterIp, m_socket) == 1) {
            m_wTransaction = DrawTransaction();
            return 0;
        }
        const int bindError = errno;
        if (bindError != EADDRINUSE) {
            error = "cannot open a UDP socket on " +
                    (adapterIp.empty() ? std::string("any local address") : adapterIp) + ": " +
                    std::strerror(bindError);
            return -1;
        }
        ++g_nNextLocalPort; // taken by a window or another run: try the next
    }
    error = "no free local UDP port from 12345 on";
    return -1;
}

bool CControllerLink::Send(std::span<const uint8_t> frame, const char* logFormat, int& error) {
    std::array<uint8_t, kRequestBufferSize> envelope{};
    const int length = CDeviceManager(m_wTransaction).Wrap(frame, envelope);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!\n");
        error = EMSGSIZE;
        return false;
    }
    const auto request = std::span<const uint8_t>(envelope).first(static_cast<size_t>(length));
    // Credentials are masked in the dump.
    if (logFormat != nullptr)
        LogMessage(logFormat, RequestLogText(request).c_str());
    if (m_socket.SendTo(kSearchAddress, kSearchPort, request) >= 0)
        return true;
    error = errno;
    LogMessage("sendto error!, error code is %d\n", error);
    return false;
}

std::optional<CControllerLink::Reply> CControllerLink::Receive(Clock::time_point deadline) {
    for (;;) {
        pollfd ready{m_socket.Get(), POLLIN, 0};
        const int waited = poll(&ready, 1, RemainingMs(deadline));
        if (waited < 0 && errno == EINTR)
            continue;
        if (waited <= 0)
            return std::nullopt;

        std::array<uint8_t, kReceiveBufferSize> buffer{};
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t count = recvfrom(m_socket.Get(), buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (count < 0) {
            if (errno != EINTR && errno != EAGAIN)
                LogMessage("接收数据出错,代码：%d\n", errno);
            continue;
        }
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        LogMessage("recv data from %s:%d, length = %d\n", address, ntohs(from.sin_port),
                   static_cast<int>(count));
        if (count == 0)
            continue;

        const auto datagram = std::span<const uint8_t>(buffer).first(static_cast<size_t>(count));
        LogMessage("解密前: 长度: %d, 数据: %s\n", static_cast<int>(count),
                   HexText(datagram).c_str());
        std::array<uint8_t, kWorkAreaSize> work{};
        const int length = CDeviceManager(m_wTransaction).Unwrap(datagram, work);
        const auto frame = std::span<const uint8_t>(work).first(length > 0 ? length : 0);
        const std::string frameText = HexText(frame);
        LogMessage("解密后: 长度: %d, 数据: %s\n", length, frameText.c_str());
        if (length < 0 || CheckFrame(frame) != 1) {
            LogMessage("OnRecvData: 校验和错误,长度: %d, 数据: %s\n", length, frameText.c_str());
            continue;
        }
        Reply reply;
        std::memcpy(reply.sender.data(), &from.sin_addr.s_addr, reply.sender.size());
        reply.frame.assign(frame.begin(), frame.end());
        return reply;
    }
}

bool CControllerLink::IsFrom(const Reply& reply, const DeviceInfo& device, uint8_t code) const {
    // The transaction number is not compared: the controllers' firmware is
    // not known to echo it. The reply came to this run's own port.
    return reply.frame.size() > kFrameCommandOffset && reply.frame[kFrameCommandOffset] == code &&
           reply.sender == device.address;
}

std::vector<DeviceInfo>
CControllerLink::Search(uint8_t oemCode, const std::function<bool(const DeviceInfo&)>& enough) {
    s_searchOemCode = oemCode;
    SetOemCodeSource(&SearchOemCode);
    m_wTransaction = DrawTransaction();

    std::array<uint8_t, kRequestBufferSize> request{};
    const int length = CDeviceManager(m_wTransaction).BuildSearch(request);
    std::vector<DeviceInfo> devices;
    if (length < 0)
        return devices;
    const auto frame = std::span<const uint8_t>(request).first(static_cast<size_t>(length));

    const Clock::time_point start = Clock::now();
    for (int tick = 1; tick <= m_timing.searchTicks; ++tick) {
        const Clock::time_point tickAt = start + tick * m_timing.searchTick;
        while (auto reply = Receive(tickAt)) {
            if (reply->frame[kFrameCommandOffset] != CMD_SEARCH)
                continue;
            const auto info = ParseSearchReply(reply->frame, reply->sender);
            if (!info)
                continue;
            if (info->hasExtension && info->oemCode != oemCode) {
                LogMessage("oemid %d is invalid\n", info->oemCode);
                continue;
            }
            const bool listed = std::ranges::any_of(
                devices, [&](const DeviceInfo& d) { return d.cpuId == info->cpuId; });
            if (listed) {
                LogMessage("cpuid %s is exist\n", info->cpuId.c_str());
                continue;
            }
            devices.push_back(*info);
            if (enough && enough(*info))
                return devices;
        }
        if (tick < m_timing.searchTicks) {
            int error = 0;
            Send(frame, nullptr, error); // the search sends are not logged
        }
    }
    return devices;
}

ExchangeResult
CControllerLink::Exchange(const DeviceInfo& device, std::span<const uint8_t> frame,
                          const char* logFormat,
                          const std::function<bool(const Reply&, ExchangeResult&)>& accept) {
    ExchangeResult result;
    const uint8_t code = frame[kFrameCommandOffset];
    for (int attempt = 0; attempt < m_timing.attempts; ++attempt) {
        if (!Send(frame, logFormat, result.sendError)) {
            result.outcome = ExchangeOutcome::SendFailed;
            return result;
        }
        const Clock::time_point deadline = Clock::now() + m_timing.replyWait;
        while (auto reply = Receive(deadline)) {
            if (!IsFrom(*reply, device, code))
                continue;
            if (accept(*reply, result)) {
                result.outcome = ExchangeOutcome::Answered;
                return result;
            }
        }
    }
    result.outcome = ExchangeOutcome::NoAnswer;
    return result;
}

namespace {

// A status reply naming the device's CPU ID: its status taken.
bool AcceptStatus(std::span<const uint8_t> frame, const DeviceInfo& device, const char* reply,
                  ExchangeResult& result) {
    const auto status = ParseStatusReply(frame);
    if (!status) {
        LogMessage("%s: reply fields run past the checksum, dropped\n", reply);
        return false;
    }
    if (status->firstText != device.cpuId)
        return false;
    result.status = status->status;
    return true;
}

ExchangeResult Refused() {
    ExchangeResult result;
    result.outcome = ExchangeOutcome::BuildFailed;
    return result;
}

} // namespace

ExchangeResult CControllerLink::Login(const DeviceInfo& device, std::string_view user,
                                      std::string_view password) {
    std::array<uint8_t, kRequestBufferSize> frame{};
    const CDeviceManager manager(m_wTransaction, device.cpuId);
    const int length = manager.GenLoginData(user, password, frame);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!\n");
        return Refused();
    }
    auto result = Exchange(device, std::span(frame).first(static_cast<size_t>(length)),
                           "登录到设备: %s\n", [&](const Reply& reply, ExchangeResult& out) {
                               return AcceptStatus(reply.frame, device, "CMD_LOGIN", out);
                           });
    if (result.outcome == ExchangeOutcome::Answered && result.status == 0)
        LogMessage("CMD_LOGIN: 用户名密码正确\n");
    return result;
}

ExchangeResult CControllerLink::SetPassword(const DeviceInfo& device, std::string_view oldUser,
                                            std::string_view oldPassword, std::string_view newUser,
                                            std::string_view newPassword) {
    std::array<uint8_t, kRequestBufferSize> frame{};
    const CDeviceManager manager(m_wTransaction, device.cpuId);
    const int length = manager.BuildSetPassword(oldUser, oldPassword, newUser, newPassword, frame);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!\n");
        return Refused();
    }
    return Exchange(device, std::span(frame).first(static_cast<size_t>(length)),
                    "设置用户名密码: %s\n", [&](const Reply& reply, ExchangeResult& out) {
                        return AcceptStatus(reply.frame, device, "CMD_SET_PASSWORD", out);
                    });
}

ExchangeResult CControllerLink::Transmit(const DeviceInfo& device,
                                         std::span<const uint8_t> pageRequest) {
    const CDeviceManager manager(m_wTransaction, device.cpuId, 1);
    std::array<uint8_t, kRequestBufferSize> pack{};
    int packLength = 0;
    if (pageRequest.size() < 3 || manager.PackPageRequest(pageRequest, pack, packLength) != 1) {
        LogMessage("WebServer data pack error!\n");
        return Refused();
    }
    std::array<uint8_t, kRequestBufferSize> frame{};
    const int length =
        manager.BuildTransmit(std::span(pack).first(static_cast<size_t>(packLength)), frame);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!\n");
        return Refused();
    }
    const uint16_t pageCommand = static_cast<uint16_t>(pageRequest[1] << 8 | pageRequest[2]);
    return Exchange(device, std::span(frame).first(static_cast<size_t>(length)), "转发数据: %s\n",
                    [&](const Reply& reply, ExchangeResult& out) {
                        const auto transmit = ParseTransmitReply(reply.frame);
                        if (!transmit || transmit->firstText != device.cpuId)
                            return false;
                        out.status = transmit->status;
                        out.data.clear();
                        switch (transmit->status) {
                        case 0:
                            break;
                        case 1:
                            LogMessage("CMD_TRANSMIT_DATA: 失效的登录状态\n");
                            return true;
                        default:
                            LogMessage("CMD_TRANSMIT_DATA: 未知错误\n");
                            return true;
                        }
                        if (transmit->data.empty()) {
                            LogMessage("错误,PLC应答的状态值正确,但数据长度错误(%d)\n", 0);
                            return true;
                        }
                        LogMessage("有效数据包,长度 %d 字节\n%s\n",
                                   static_cast<int>(transmit->data.size()),
                                   HexText(transmit->data).c_str());
                        // A late answer to an earlier read or write of this run is not
                        // the answer to this one.
                        const auto& data = transmit->data;
                        if (data.size() < 6 || (data[4] << 8 | data[5]) != pageCommand)
                            return false;
                        out.data = data;
                        return true;
                    });
}

ExchangeResult CControllerLink::LogoutReset(const DeviceInfo& device, int parameter) {
    LogMessage("reboot device or logout, param: %d\n", parameter);
    std::array<uint8_t, kRequestBufferSize> frame{};
    const CDeviceManager manager(m_wTransaction, device.cpuId);
    const int length = manager.BuildLogoutReset(parameter, frame);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!\n");
        return Refused();
    }
    auto result = Exchange(device, std::span(frame).first(static_cast<size_t>(length)),
                           "退出登录: %s\n", [&](const Reply& reply, ExchangeResult& out) {
                               return AcceptStatus(reply.frame, device, "CMD_LOGOUT_RESET", out);
                           });
    if (result.outcome == ExchangeOutcome::Answered)
        LogMessage(result.status == 0   ? "CMD_LOGOUT_RESET: 操作正确\n"
                   : result.status == 1 ? "CMD_LOGOUT_RESET: 操作错误\n"
                                        : "CMD_LOGOUT_RESET: 未知错误\n");
    return result;
}
