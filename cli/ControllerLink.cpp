#include "ControllerLink.h"

#include "config/EthernetParams.h"
#include "protocol/DeviceManager.h"
#include "protocol/Envelope.h"
#include "protocol/LogText.h"
#include "protocol/ReplyScreen.h"
#include "transport/Log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Ports tried from g_nNextLocalPort on before giving up.
constexpr int kPortsToTry = 1000;
// Holds a built frame, a packed page request or the envelope around a frame; the builders get it
// as a span and report failure by a negative length or a result other than 1.
constexpr size_t kRequestBufferSize = 512;
constexpr size_t kWorkAreaSize = 255;

// The search request's OEM code comes from a source function; this run's
// code stays here while the link searches.
uint8_t s_searchOemCode = 0;
// SetOemCodeSource takes a plain function, which cannot capture a link, so the code travels
// through the file-level variable.
uint8_t SearchOemCode() {
    return s_searchOemCode;
}

// The longest a search waits on its queue before it asks whether to stop.
constexpr std::chrono::milliseconds kStopPoll{50};
// The shortest silence after which a named search sends again.
constexpr std::chrono::milliseconds kSearchQuiet{10};

// The CPU ID a status or transmit reply names, or none when it has none.
std::optional<std::string> NamedCpuId(std::span<const uint8_t> frame) {
    if (frame[kFrameCommandOffset] == CMD_TRANSMIT_DATA) {
        const auto transmit = ParseTransmitReply(frame);
        return transmit ? std::optional(transmit->firstText) : std::nullopt;
    }
    const auto status = ParseStatusReply(frame);
    return status ? std::optional(status->firstText) : std::nullopt;
}

// What the matcher reads of a reply.
CReplyMatcher::Reply MatcherReply(std::span<const uint8_t> frame, const std::string& cpuId) {
    CReplyMatcher::Reply reply;
    reply.command = frame[kFrameCommandOffset];
    reply.cpuId = cpuId;
    if (reply.command == CMD_TRANSMIT_DATA) {
        if (const auto transmit = ParseTransmitReply(frame); transmit && !transmit->data.empty())
            reply.pageCommand = CReplyMatcher::PageCommandOf(transmit->data);
    }
    return reply;
}

} // namespace

int CControllerLink::Open(const std::string& adapterIp, std::string& error) {
    for (int tries = 0; tries < kPortsToTry; ++tries) {
        // The port comes from the global g_nNextLocalPort, which stays advanced after a collision,
        // so a later Open in this process starts beyond the ports already found taken.
        if (OpenSearchSocket(adapterIp, m_socket) == 1) {
            m_wTransaction = DrawTransaction();
            return StartReceiving(error);
        }
        // Saved at once, because later library calls may overwrite errno.
        const int bindError = errno;
        // Another port helps only when this one is in use; an adapter address that does not exist
        // here would fail on the next port too.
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
    // The frame is wrapped anew for each send, with the transaction number current at that moment.
    const int length = CDeviceManager(m_wTransaction).Wrap(frame, envelope);
    if (length < 0) {
        LogMessage("CDeviceManager.GenLoginData ERROR!\n");
        // No system call has failed here, so an errno value is supplied that callers can pass to
        // strerror like a real send error.
        error = EMSGSIZE;
        return false;
    }
    const auto request = std::span<const uint8_t>(envelope).first(static_cast<size_t>(length));
    // Credentials are masked in the dump.
    if (logFormat != nullptr)
        LogMessage(logFormat, RequestLogText(request).c_str());
    if (m_socket.SendTo(kSearchAddress, kSearchPort, request) >= 0)
        return true;
    // Taken before LogMessage, which could change errno.
    error = errno;
    LogMessage("sendto error!, error code is %d\n", error);
    return false;
}

int CControllerLink::StartReceiving(std::string& error) {
    const auto screen = [this](const ReceivedDatagram& datagram) {
        return ScreenReply(datagram, m_byOemCode.load(std::memory_order_relaxed));
    };
    if (m_receiver.Start(m_socket.Get(), *this, screen) == 1)
        return 0;
    error = "cannot start the receive thread";
    return -1;
}

std::optional<CControllerLink::Reply> CControllerLink::Receive(Clock::time_point deadline) {
    // A steady stream of replies must not keep the caller past its deadline.
    return Clock::now() < deadline ? NextReply(deadline) : std::nullopt;
}

// Damaged datagrams are skipped without extending the deadline: the loop returns the first frame
// that unwraps and passes CheckFrame, or nothing once Take runs dry.
std::optional<CControllerLink::Reply> CControllerLink::NextReply(Clock::time_point deadline) {
    ReceivedDatagram received;
    while (m_replies.Take(received, deadline)) {
        // The datagram's reported length may exceed what the record can hold, so the span is cut
        // to the capacity before it is read.
        const size_t kept = std::min<size_t>(received.length, RECVDATA::kDataCapacity);
        const auto datagram = std::span<const uint8_t>(received.record.Data()).first(kept);
        const bool logged = IsLogEnabled(); // the dumps below are dear to build
        if (logged)
            LogMessage("解密前: 长度: %d, 数据: %s\n", static_cast<int>(kept),
                       HexText(datagram).c_str());
        std::array<uint8_t, kWorkAreaSize> work{};
        const int length = CDeviceManager(m_wTransaction).Unwrap(datagram, work);
        // A failed unwrap gives a negative length, which must not reach first() as a huge unsigned
        // count; the frame is then empty.
        const auto frame = std::span<const uint8_t>(work).first(length > 0 ? length : 0);
        const bool good = length >= 0 && CheckFrame(frame) == 1;
        if (logged) {
            const std::string frameText = HexText(frame);
            LogMessage("解密后: 长度: %d, 数据: %s\n", length, frameText.c_str());
            if (!good)
                LogMessage("OnRecvData: 校验和错误,长度: %d, 数据: %s\n", length,
                           frameText.c_str());
        }
        if (!good)
            continue;
        Reply reply;
        std::ranges::copy(received.record.Sender(), reply.sender.begin());
        // The frame is copied because the span points into the local work buffer, which ends with
        // this pass of the loop.
        reply.frame.assign(frame.begin(), frame.end());
        return reply;
    }
    return std::nullopt;
}

void CControllerLink::OnDatagrams(std::span<const ReceivedDatagram> datagrams) {
    // The late answers of a search that has ended are kept by nobody: a
    // large plant's would fill the queue.
    const bool searching = m_bSearching.load(std::memory_order_relaxed);
    size_t searchFrom = 0; // the run of search replies not yet queued
    for (size_t i = 0; i < datagrams.size(); ++i) {
        const ReceivedDatagram& datagram = datagrams[i];
        const size_t kept = std::min<size_t>(datagram.length, RECVDATA::kDataCapacity);
        std::array<uint8_t, kWorkAreaSize> work{};
        const int length = CDeviceManager(0).Unwrap(
            std::span<const uint8_t>(datagram.record.Data()).first(kept), work);
        const bool search = length > kFrameCommandOffset && work[kFrameCommandOffset] == CMD_SEARCH;
        if (search)
            continue;
        if (i > searchFrom && searching)
            m_replies.OnDatagrams(datagrams.subspan(searchFrom, i - searchFrom));
        searchFrom = i + 1;
        Route(datagram);
    }
    if (datagrams.size() > searchFrom && searching)
        m_replies.OnDatagrams(datagrams.subspan(searchFrom));
}

void CControllerLink::Route(const ReceivedDatagram& received) {
    const size_t kept = std::min<size_t>(received.length, RECVDATA::kDataCapacity);
    const auto datagram = std::span<const uint8_t>(received.record.Data()).first(kept);
    const bool logged = IsLogEnabled(); // the dumps below are dear to build
    if (logged)
        LogMessage("解密前: 长度: %d, 数据: %s\n", static_cast<int>(kept),
                   HexText(datagram).c_str());
    std::array<uint8_t, kWorkAreaSize> work{};
    const int length = CDeviceManager(m_wTransaction).Unwrap(datagram, work);
    const auto frame = std::span<const uint8_t>(work).first(length > 0 ? length : 0);
    const bool good = length > kFrameCommandOffset && CheckFrame(frame) == 1;
    if (logged) {
        const std::string frameText = HexText(frame);
        LogMessage("解密后: 长度: %d, 数据: %s\n", length, frameText.c_str());
        if (!good)
            LogMessage("OnRecvData: 校验和错误,长度: %d, 数据: %s\n", length, frameText.c_str());
    }
    if (!good)
        return;
    const auto cpuId = NamedCpuId(frame);
    if (!cpuId) {
        LogMessage("reply fields run past the checksum, dropped\n");
        return;
    }
    std::array<uint8_t, 4> sender{};
    std::ranges::copy(received.record.Sender(), sender.begin());
    const CReplyMatcher::Reply matched = MatcherReply(frame, *cpuId);
    const auto now = Clock::now();
    CReplyMatcher::Outcome outcome = CReplyMatcher::Outcome::Unrequested;
    {
        const std::lock_guard lock(m_awaitedLock);
        if (const auto awaited = m_awaited.find(*cpuId);
            awaited != m_awaited.end() && awaited->second->device->address == sender) {
            Awaited& exchange = *awaited->second;
            const auto result = exchange.matcher.Match(matched, now);
            outcome = result.outcome;
            if (result.Answers()) {
                exchange.frames.emplace_back(frame.begin(), frame.end());
                exchange.arrived.notify_one();
                return;
            }
        } else {
            // From the address of a controller in work, naming another CPU ID.
            const auto [first, last] = m_awaitedAt.equal_range(AddressKey(sender));
            for (auto at = first; at != last; ++at) {
                if (at->second->matcher.Match(matched, now).outcome ==
                    CReplyMatcher::Outcome::ForeignController)
                    outcome = CReplyMatcher::Outcome::ForeignController;
            }
        }
    }
    const std::string named =
        HexText(std::span(reinterpret_cast<const uint8_t*>(cpuId->data()), cpuId->size()));
    if (outcome == CReplyMatcher::Outcome::ForeignController)
        LogMessage("reply 0x%02X from %s names CPU ID %s, not the controller's there: dropped\n",
                   frame[kFrameCommandOffset], FormatAddress(sender).c_str(), named.c_str());
    else
        LogMessage("reply 0x%02X from %s naming CPU ID %s answers no request in work: dropped\n",
                   frame[kFrameCommandOffset], FormatAddress(sender).c_str(), named.c_str());
}

std::optional<DeviceInfo>
CControllerLink::NewDevice(const Reply& reply, uint8_t oemCode,
                           std::unordered_set<std::string>& listed) const {
    if (reply.frame[kFrameCommandOffset] != CMD_SEARCH)
        return std::nullopt;
    auto info = ParseSearchReply(reply.frame, reply.sender);
    if (!info)
        return std::nullopt;
    // Comes before the duplicate check so that a reply with a foreign OEM code does not enter its
    // CPU ID in the list and block a later matching one.
    if (info->hasExtension && info->oemCode != oemCode) {
        LogMessage("oemid %d is invalid\n", info->oemCode);
        return std::nullopt;
    }
    // A controller may answer several search rounds; insert reports false from the second reply
    // on, and the first one stays listed.
    if (!listed.insert(info->cpuId).second) {
        LogMessage("cpuid %s is exist\n", info->cpuId.c_str());
        return std::nullopt;
    }
    return info;
}

std::vector<DeviceInfo> CControllerLink::Search(uint8_t oemCode, const SearchFound& enough,
                                                const SearchObserver& observe) {
    return Search(oemCode, SearchControl{enough, observe, {}, false});
}

std::vector<DeviceInfo> CControllerLink::Search(uint8_t oemCode, const SearchControl& control) {
    s_searchOemCode = oemCode;
    SetOemCodeSource(&SearchOemCode);
    m_byOemCode = oemCode;
    m_wTransaction = DrawTransaction();
    m_bSearchStopped = false;

    std::array<uint8_t, kRequestBufferSize> request{};
    const int length = CDeviceManager(m_wTransaction).BuildSearch(request);
    std::vector<DeviceInfo> devices;
    if (length < 0)
        return devices;
    const auto frame = std::span<const uint8_t>(request).first(static_cast<size_t>(length));

    // What came before this search answers an earlier request.
    m_bSearching = true;
    m_replies.Clear();
    struct SearchEnd {
        std::atomic<bool>& searching;
        ~SearchEnd() { searching = false; }
    } const ending{m_bSearching};
    std::unordered_set<std::string> listed;
    const int rounds = std::max(1, m_timing.searchRounds);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + rounds * m_timing.searchTick;
    Clock::time_point nextReport = start + kSearchReportPeriod;
    int sent = 0;
    // A named search sends again once the replies have stopped for a while:
    // two round trips of the first reply, at least kSearchQuiet.
    Clock::time_point lastHeard = start;
    Clock::time_point sentAt = start;
    Clock::duration quiet = kSearchQuiet;
    bool timed = false;
    size_t listedAtSend = 0;
    const auto list = [&](const Reply& reply) {
        lastHeard = Clock::now();
        if (!timed) {
            timed = true;
            quiet = std::max<Clock::duration>(kSearchQuiet, 2 * (lastHeard - sentAt));
        }
        auto device = NewDevice(reply, oemCode, listed);
        if (!device)
            return false;
        devices.push_back(std::move(*device));
        return control.found && control.found(devices.back());
    };
    const auto nextSend = [&] {
        if (!control.named)
            return sent < rounds ? start + sent * m_timing.searchTick : Clock::time_point::max();
        return sent == 0 ? start : lastHeard + quiet;
    };
    for (;;) {
        Clock::time_point now = Clock::now();
        if (now >= nextSend() && now < end) {
            int error = 0;
            Send(frame, nullptr, error); // the search sends are not logged
            ++sent;
            // A send that listed nothing new doubles the wait: the network
            // may be slow rather than lossy.
            if (control.named && sent > 1 && devices.size() == listedAtSend)
                quiet = std::min<Clock::duration>(2 * quiet, m_timing.searchTick);
            listedAtSend = devices.size();
            lastHeard = sentAt = now = Clock::now();
        }
        if (now >= end)
            break;
        if (control.stop && control.stop()) {
            m_bSearchStopped = true;
            return devices;
        }
        if (control.observe && now >= nextReport) {
            control.observe(std::chrono::duration_cast<std::chrono::milliseconds>(now - start),
                            devices.size());
            nextReport += kSearchReportPeriod;
        }
        Clock::time_point until = std::min({nextSend(), end, now + kStopPoll});
        if (control.observe)
            until = std::min(until, nextReport);
        while (auto reply = Receive(until)) {
            if (list(*reply))
                return devices;
        }
    }
    // What came before the end is listed, however far behind its handling is.
    while (auto reply = NextReply(Clock::time_point{})) {
        if (list(*reply))
            return devices;
    }
    if (control.observe)
        control.observe(std::chrono::duration_cast<std::chrono::milliseconds>(end - start),
                        devices.size());
    return devices;
}

uint32_t CControllerLink::AddressKey(const std::array<uint8_t, 4>& address) {
    return static_cast<uint32_t>(address[0]) << 24 | static_cast<uint32_t>(address[1]) << 16 |
           static_cast<uint32_t>(address[2]) << 8 | address[3];
}

ExchangeResult
CControllerLink::Exchange(const DeviceInfo& device, const CReplyMatcher::Request& request,
                          std::span<const uint8_t> frame, const char* logFormat,
                          const std::function<bool(const Reply&, ExchangeResult&)>& accept,
                          bool resend) {
    ExchangeResult result;
    Awaited awaited(std::max(1, m_timing.attempts) * m_timing.replyWait);
    awaited.device = &device;
    {
        const std::lock_guard lock(m_awaitedLock);
        if (!m_awaited.emplace(device.cpuId, &awaited).second) {
            // One exchange at a time with a controller: its replies could
            // not be told apart.
            LogMessage("an exchange with CPU ID %s is in work already\n",
                       HexText(std::span(reinterpret_cast<const uint8_t*>(device.cpuId.data()),
                                         device.cpuId.size()))
                           .c_str());
            result.outcome = ExchangeOutcome::BuildFailed;
            return result;
        }
        m_awaitedAt.emplace(AddressKey(device.address), &awaited);
    }
    const Clock::time_point giveUp =
        Clock::now() + std::max(1, m_timing.attempts) * m_timing.replyWait;
    Clock::duration wait = m_retransmit.FirstWait();
    result.outcome = ExchangeOutcome::NoAnswer;
    std::unique_lock lock(m_awaitedLock);
    for (int attempt = 0; result.outcome == ExchangeOutcome::NoAnswer; ++attempt) {
        // Noted before it goes: its answer may come before Send returns.
        const Clock::time_point sentAt = Clock::now();
        if (attempt == 0)
            awaited.request = awaited.matcher.Sent(request, sentAt);
        else
            awaited.matcher.Resent(awaited.request, sentAt);
        lock.unlock();
        const bool sentOk = Send(frame, logFormat, result.sendError);
        lock.lock();
        if (!sentOk) {
            result.outcome = ExchangeOutcome::SendFailed;
            break;
        }
        const Clock::time_point deadline = resend ? std::min(sentAt + wait, giveUp) : giveUp;
        while (result.outcome == ExchangeOutcome::NoAnswer) {
            if (!awaited.arrived.wait_until(lock, deadline,
                                            [&] { return !awaited.frames.empty(); }))
                break;
            Reply reply;
            reply.sender = device.address;
            reply.frame = std::move(awaited.frames.front());
            awaited.frames.pop_front();
            lock.unlock();
            const bool taken = accept(reply, result);
            lock.lock();
            if (taken) {
                result.outcome = ExchangeOutcome::Answered;
                if (attempt == 0)
                    m_retransmit.Measured(std::chrono::duration_cast<CRetransmitTimer::Duration>(
                        Clock::now() - sentAt));
            }
        }
        if (!resend || Clock::now() >= giveUp)
            break;
        wait =
            CRetransmitTimer::Backoff(std::chrono::duration_cast<CRetransmitTimer::Duration>(wait));
    }
    m_awaited.erase(device.cpuId);
    const auto [first, last] = m_awaitedAt.equal_range(AddressKey(device.address));
    for (auto at = first; at != last; ++at) {
        if (at->second == &awaited) {
            m_awaitedAt.erase(at);
            break;
        }
    }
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
    // The sender's address has matched already; the CPU ID in the reply must match too, or waiting
    // goes on.
    if (status->firstText != device.cpuId)
        return false;
    result.status = status->status;
    return true;
}

ExchangeResult Refused() {
    ExchangeResult result;
    // Has to be set, since a fresh result says NoAnswer, which would suggest that something was
    // sent.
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
    auto result = Exchange(device, {CReplyMatcher::Kind::Login, device.cpuId, 0},
                           std::span(frame).first(static_cast<size_t>(length)), "登录到设备: %s\n",
                           [&](const Reply& reply, ExchangeResult& out) {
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
    return Exchange(
        device, {CReplyMatcher::Kind::SetPassword, device.cpuId, 0},
        std::span(frame).first(static_cast<size_t>(length)), "设置用户名密码: %s\n",
        [&](const Reply& reply, ExchangeResult& out) {
            return AcceptStatus(reply.frame, device, "CMD_SET_PASSWORD", out);
        },
        false);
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
    const CReplyMatcher::Request awaited{pageCommand == kPageCommandWrite
                                             ? CReplyMatcher::Kind::TransmitWrite
                                             : CReplyMatcher::Kind::TransmitRead,
                                         device.cpuId, pageCommand};
    return Exchange(device, awaited, std::span(frame).first(static_cast<size_t>(length)),
                    "转发数据: %s\n", [&](const Reply& reply, ExchangeResult& out) {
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
    auto result = Exchange(device, {CReplyMatcher::Kind::LogoutReset, device.cpuId, 0},
                           std::span(frame).first(static_cast<size_t>(length)), "退出登录: %s\n",
                           [&](const Reply& reply, ExchangeResult& out) {
                               return AcceptStatus(reply.frame, device, "CMD_LOGOUT_RESET", out);
                           });
    if (result.outcome == ExchangeOutcome::Answered)
        LogMessage(result.status == 0   ? "CMD_LOGOUT_RESET: 操作正确\n"
                   : result.status == 1 ? "CMD_LOGOUT_RESET: 操作错误\n"
                                        : "CMD_LOGOUT_RESET: 未知错误\n");
    return result;
}
