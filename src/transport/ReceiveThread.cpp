#include "transport/ReceiveThread.h"

#include "protocol/ScreenedReply.h"

#include "transport/Log.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace {

constexpr size_t kLogLineSize = 100;
// A staged datagram's header: sender (4), port (2), length (2).
constexpr size_t kStageHeaderSize = 8;

} // namespace

// Buffers and headers for one recvmmsg() call, made once per thread.
struct CReceiveThread::Batch {
    std::array<std::array<uint8_t, kReceiveBufferSize>, kBatchSize> buffers{};
    std::array<sockaddr_in, kBatchSize> senders{};
    std::array<iovec, kBatchSize> vectors{};
    std::array<mmsghdr, kBatchSize> headers{};
    std::array<ReceivedDatagram, kBatchSize> datagrams{}; // those handed to the sink
    std::array<ScreenedReply, kBatchSize> screened;       // what the reader found in each
    CLogBatch lines;
    size_t prepared = kBatchSize; // headers the last call may have written

    // Headers reset before each call: the kernel writes the name lengths
    // and the flags of those it fills, so only those need it again.
    void Prepare() {
        for (size_t i = 0; i < prepared; ++i) {
            vectors[i] = {buffers[i].data(), buffers[i].size()};
            headers[i] = {};
            headers[i].msg_hdr.msg_name = &senders[i];
            headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            headers[i].msg_hdr.msg_iov = &vectors[i];
            headers[i].msg_hdr.msg_iovlen = 1;
        }
    }
};

int CReceiveThread::Start(int socketFd, CDatagramSink& sink, Screen screen) {
    Reader reader;
    if (screen)
        reader = [screen = std::move(screen)](const ReceivedDatagram& datagram, ScreenedReply&) {
            return screen(datagram);
        };
    return Begin(socketFd, sink, std::move(reader), false);
}

int CReceiveThread::StartReading(int socketFd, CDatagramSink& sink, Reader reader) {
    const bool handsFindings = static_cast<bool>(reader);
    return Begin(socketFd, sink, std::move(reader), handsFindings);
}

int CReceiveThread::Begin(int socketFd, CDatagramSink& sink, Reader reader, bool handsFindings) {
    if (m_thread.joinable())
        return 0;
    if (!m_wake.IsOpen()) {
        m_wake.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!m_wake.IsOpen())
            return 0;
    }
    DrainWake();
    {
        std::lock_guard guard(m_lock);
        m_nSocket = socketFd;
        m_nSocketInUse = m_nSocketChange;
        m_bStop = false;
    }
    m_bStopAsked = false;
    m_stage.clear();
    m_nStageHead = 0;
    m_nStaged = 0;
    m_pSink = &sink;
    m_bHandsFindings = handsFindings;
    m_reader = std::move(reader);
    m_limiter = CRejectionLimiter();
    try {
        m_thread = std::thread(&CReceiveThread::Run, this);
    } catch (const std::system_error&) {
        return 0;
    }
    return 1;
}

void CReceiveThread::ReplaceSocket(int socketFd) {
    std::unique_lock guard(m_lock);
    m_nSocket = socketFd;
    const uint64_t change = ++m_nSocketChange;
    if (!m_thread.joinable() || OnOwnThread()) {
        // Nobody waits on the old socket: the thread is absent, or it is here,
        // in the sink, and takes the new one when it goes round again.
        m_nSocketInUse = change;
        return;
    }
    guard.unlock();
    Wake();
    guard.lock();
    m_socketTaken.wait(guard, [&] { return m_nSocketInUse == change || m_bStop; });
}

void CReceiveThread::Stop() {
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard guard(m_lock);
        m_bStop = true;
    }
    m_bStopAsked = true;
    m_socketTaken.notify_all();
    if (OnOwnThread())
        return;
    Wake();
    m_thread.join();
}

void CReceiveThread::Run() {
    const auto batch = std::make_unique<Batch>();
    int fd = -1;
    while (TakeSocket(fd)) {
        // With no usable socket the receive itself fails, as it should.
        // With datagrams staged there is no waiting: the socket is only
        // looked at again.
        if (!HasStaged() && fd >= 0 && !WaitForSocket(fd))
            continue;
        const int received = ReceiveIntoStage(fd, *batch);
        if (received < 0 || (received > 0 && !GatherBatch(fd, *batch)))
            continue;
        HandOverSlice(*batch);
    }
}

bool CReceiveThread::TakeSocket(int& fd) {
    std::lock_guard guard(m_lock);
    if (m_bStop)
        return false;
    fd = m_nSocket;
    if (m_nSocketInUse != m_nSocketChange) {
        m_nSocketInUse = m_nSocketChange;
        m_socketTaken.notify_all();
    }
    return true;
}

bool CReceiveThread::WaitForSocket(int fd) {
    pollfd waits[2] = {{m_wake.Get(), POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        // While a flood's count waits for its line, wake up when it is due.
        const auto due = m_limiter.Tick(CRejectionLimiter::Clock::now());
        const int timeout =
            due ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*due).count()) : -1;
        const int ready = poll(waits, 2, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return true; // let the receive fail and report it, then pause
        if (ready == 0)
            continue;
        if (waits[0].revents != 0) {
            DrainWake();
            return false;
        }
        return true;
    }
}

int CReceiveThread::ReceiveIntoStage(int fd, Batch& batch) {
    int taken = 0;
    for (size_t call = 0; call < kDrainBatches; ++call) {
        if (StagedBytes() >= kStageBytes)
            break; // the stage is full: the socket's buffer holds the rest
        batch.Prepare();
        // Never blocks: the socket is only emptied, and a wake-up must not
        // wait behind a receive.
        const int received = recvmmsg(fd, batch.headers.data(), static_cast<unsigned>(kBatchSize),
                                      MSG_DONTWAIT, nullptr);
        if (received < 0) {
            batch.prepared = 0;
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR)
                break;
            while (HasStaged())
                HandOverSlice(batch); // what came before the error keeps its place
            LogMessage("接收数据出错,代码：%d\n", error);
            PauseAfterError();
            return -1;
        }
        batch.prepared = static_cast<size_t>(received);
        Stage(batch);
        taken += received;
        if (batch.prepared < kBatchSize)
            break; // the socket is empty
    }
    return taken;
}

bool CReceiveThread::GatherBatch(int fd, Batch& batch) {
    using namespace std::chrono;
    if (m_gather <= microseconds::zero() || fd < 0)
        return true;
    const auto until = steady_clock::now() + m_gather;
    while (m_nStaged < kGatherMost && !m_bStopAsked) {
        const auto left = duration_cast<nanoseconds>(until - steady_clock::now());
        if (left <= nanoseconds::zero())
            break;
        const auto whole = duration_cast<seconds>(left);
        const timespec timeout{static_cast<time_t>(whole.count()),
                               static_cast<long>((left - whole).count())};
        pollfd waits[2] = {{m_wake.Get(), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = ppoll(waits, 2, &timeout, nullptr);
        if (ready < 0 && errno == EINTR)
            continue;
        // Woken (a stop or another socket): what is staged goes first, and
        // the loop then sees the wake-up.
        if (ready <= 0 || waits[0].revents != 0)
            break;
        if (ReceiveIntoStage(fd, batch) < 0)
            return false;
    }
    return true;
}

void CReceiveThread::Stage(const Batch& batch) {
    if (m_nStageHead == m_stage.size()) {
        m_stage.clear(); // keeps its memory for the next burst
        m_nStageHead = 0;
        m_nStaged = 0;
    } else if (m_nStageHead >= kStageBytes / 2) {
        // What was handed over goes once it is as much as half the bound, so
        // that moving what is left costs no more than what was handed since.
        m_stage.erase(m_stage.begin(), m_stage.begin() + static_cast<ptrdiff_t>(m_nStageHead));
        m_nStageHead = 0;
    }
    m_nStaged += batch.prepared;
    for (size_t i = 0; i < batch.prepared; ++i) {
        const size_t length = std::min<size_t>(batch.headers[i].msg_len, kReceiveBufferSize);
        const size_t at = m_stage.size();
        m_stage.resize(at + kStageHeaderSize + length);
        uint8_t* staged = m_stage.data() + at;
        std::memcpy(staged, &batch.senders[i].sin_addr, 4);
        const uint16_t port = ntohs(batch.senders[i].sin_port);
        staged[4] = static_cast<uint8_t>(port >> 8);
        staged[5] = static_cast<uint8_t>(port);
        staged[6] = static_cast<uint8_t>(length >> 8);
        staged[7] = static_cast<uint8_t>(length);
        std::memcpy(staged + kStageHeaderSize, batch.buffers[i].data(), length);
    }
}

void CReceiveThread::HandOverSlice(Batch& batch) {
    const auto now = CRejectionLimiter::Clock::now();
    m_limiter.Tick(now); // a flood's count line, when due, also while the stage is busy
    const std::span<const uint8_t> stage(m_stage);
    size_t handed = 0;
    for (size_t taken = 0;
         taken < kBatchSize && m_nStageHead + kStageHeaderSize <= stage.size() && !m_bStopAsked;
         ++taken) {
        const auto header = stage.subspan(m_nStageHead, kStageHeaderSize);
        const auto port = static_cast<uint16_t>(header[4] << 8 | header[5]);
        const size_t length = static_cast<size_t>(header[6] << 8 | header[7]);
        const auto data = stage.subspan(m_nStageHead + kStageHeaderSize, length);
        m_nStageHead += kStageHeaderSize + length;
        --m_nStaged;
        ReceivedDatagram& datagram = batch.datagrams[handed];
        datagram = ReceivedDatagram::FromDatagram(header.first<4>(), port, data);
        if (Admit(datagram, batch.screened[handed], now, batch.lines) && datagram.length != 0)
            ++handed;
    }
    if (m_bStopAsked) {
        m_nStageHead = m_stage.size(); // nothing more reaches the sink
        m_nStaged = 0;
    }
    // The slice's log lines go to the log together, before any of its
    // datagrams reaches the sink, so each line still comes before what the
    // sink's owner logs for its datagram.
    batch.lines.Submit();
    if (handed == 0)
        return;
    if (m_bHandsFindings)
        m_pSink->OnScreenedDatagrams(std::span(batch.datagrams).first(handed),
                                     batch.screened.data());
    else
        m_pSink->OnDatagrams(std::span(batch.datagrams).first(handed));
}

bool CReceiveThread::Admit(const ReceivedDatagram& datagram, ScreenedReply& found,
                           CRejectionLimiter::Clock::time_point now, CLogBatch& lines) {
    const ReplyRejection rejection = m_reader ? m_reader(datagram, found) : ReplyRejection::None;
    if (rejection != ReplyRejection::None) {
        // The limiter may log a count of its own: the lines before it first.
        lines.Submit();
        if (!m_limiter.Admit(rejection, now))
            return false;
    }
    if (!IsLogEnabled())
        return true;
    char address[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, datagram.record.Sender().data(), address, sizeof(address));
    char line[kLogLineSize];
    std::snprintf(line, sizeof(line), "recv data from %s:%d, length = %d\n", address,
                  datagram.senderPort, static_cast<int>(datagram.length));
    lines.AddFields("%s", static_cast<const char*>(line));
    return true;
}

void CReceiveThread::PauseAfterError() {
    using namespace std::chrono;
    const auto until = steady_clock::now() + milliseconds(kErrorPauseMs);
    for (;;) {
        const auto left = ceil<milliseconds>(until - steady_clock::now()).count();
        if (left <= 0)
            return;
        pollfd wait{m_wake.Get(), POLLIN, 0};
        const int ready = poll(&wait, 1, static_cast<int>(left));
        if (ready > 0) {
            DrainWake(); // stop or a new socket: the loop looks at both next
            return;
        }
        if (ready == 0 || errno != EINTR)
            return;
    }
}

void CReceiveThread::Wake() {
    const uint64_t one = 1;
    // Only fails when the counter is full, and then a wake-up is pending anyway.
    [[maybe_unused]] const ssize_t written = write(m_wake.Get(), &one, sizeof(one));
}

void CReceiveThread::DrainWake() {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = read(m_wake.Get(), &count, sizeof(count));
}
