#pragma once
// The receive loop of a search socket (the window's, or the command line's),
// on a thread of its own. Datagrams are taken in batches; every one the
// screen admits is logged, and those that are not empty are handed, each as
// a RECVDATA record with its real length and sender port beside it, to the
// sink given at start, a batch at a time, on the receive thread and with no
// lock of ours held.
//
// The socket is emptied before each hand-over, into a stage of plain bytes
// in the thread's own memory, and the stage is screened and handed over a
// batch at a time between receives: a burst (a large plant answering a
// search at once) that comes faster than it is screened waits there, within
// kStageBytes, rather than overflowing the socket's buffer, which the kernel
// bounds far lower. The thread sleeps in poll()
// on the socket and a wake-up descriptor, so it can be stopped or moved to
// another socket at once, whether it waits for a datagram or pauses after a
// receive error.

#include "protocol/Records.h"
#include "protocol/ReplyScreen.h"
#include "transport/DatagramSink.h"
#include "transport/Log.h"
#include "transport/RejectionLimiter.h"
#include "util/FileDescriptor.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

class CReceiveThread {
public:
    // Says, on the receive thread, whether a datagram is worth handing over.
    // Rejected ones are dropped there; only the first 100 in a second are
    // logged and handed over (their handling logs why they fail), the rest
    // are counted by cause in one line a second.
    using Screen = std::function<ReplyRejection(const ReceivedDatagram&)>;
    // A screen that also keeps what it found, which the sink then gets
    // beside each datagram (OnScreenedDatagrams).
    using Reader = std::function<ReplyRejection(const ReceivedDatagram&, ScreenedReply&)>;

    static constexpr size_t kReceiveBufferSize = 1024;
    // Datagrams taken from the socket by one call, and handed over by one.
    static constexpr size_t kBatchSize = 64;
    // Datagrams waiting to be screened take at most this many bytes; past
    // it they wait in the socket.
    static constexpr size_t kStageBytes = size_t{32} * 1024 * 1024;
    // Receives of one emptying of the socket, at most: a flood faster than
    // the receives still leaves room for a hand-over.
    static constexpr size_t kDrainBatches = 16;
    static constexpr size_t kGatherMost = kDrainBatches * kBatchSize;
    static constexpr int kErrorPauseMs = 500;

    CReceiveThread() = default;
    ~CReceiveThread() { Stop(); }
    CReceiveThread(const CReceiveThread&) = delete;
    CReceiveThread& operator=(const CReceiveThread&) = delete;

    // Starts receiving on socketFd (not owned; -1 for no usable socket, whose
    // receives then fail and are logged) into sink, which must outlive the
    // thread. 1 when the thread runs, 0 when it runs already or cannot be
    // started. Without a screen every datagram is handed over.
    int Start(int socketFd, CDatagramSink& sink, Screen screen = {});
    // The same with a reader: the sink gets what it found.
    int StartReading(int socketFd, CDatagramSink& sink, Reader reader);

    // Moves the thread to socketFd. Returns once the thread no longer uses the
    // old descriptor, so the caller may close it right after. Must not be
    // called while holding a lock the sink takes.
    void ReplaceSocket(int socketFd);

    // Wakes the thread at once and joins it; no datagram reaches the sink
    // after it returns. Does nothing when no thread runs. Called from the sink
    // itself it only asks the thread to end after the sink returns. Must not
    // be called while holding a lock the sink takes.
    void Stop();

    bool IsRunning() const { return m_thread.joinable(); }

    // How long the thread goes on receiving before a hand-over, counted from
    // when the first datagram of it was taken, while fewer than kGatherMost
    // wait: a burst then reaches the sink in a few full batches one right
    // after the other, costing its owner one turn instead of one a few
    // datagrams. 0, the default, hands over at once. Set before Start.
    void SetGatherTime(std::chrono::microseconds gather) { m_gather = gather; }

private:
    int Begin(int socketFd, CDatagramSink& sink, Reader reader, bool handsFindings);
    void Run();
    // The socket to use next, and whether to go on at all.
    bool TakeSocket(int& fd);
    // False when woken, or when the flood line fell due, instead of the
    // socket becoming ready.
    bool WaitForSocket(int fd);
    struct Batch;
    // Empties the socket into the stage: the datagrams taken, or -1 after a
    // receive error (logged, the pause taken).
    int ReceiveIntoStage(int fd, Batch& batch);
    void Stage(const Batch& batch);
    // Screens the oldest staged datagrams, a batch at most, and hands over
    // those admitted.
    void HandOverSlice(Batch& batch);
    // Receives until kGatherMost datagrams are staged, the gather time is
    // over or the thread is woken; false after a receive error.
    bool GatherBatch(int fd, Batch& batch);
    bool HasStaged() const { return m_nStageHead < m_stage.size(); }
    size_t StagedBytes() const { return m_stage.size() - m_nStageHead; }
    // Screens and notes the datagram's log line; false when it goes no further.
    bool Admit(const ReceivedDatagram& datagram, ScreenedReply& found,
               CRejectionLimiter::Clock::time_point now, CLogBatch& lines);
    void PauseAfterError();
    void Wake();
    void DrainWake();
    bool OnOwnThread() const { return m_thread.get_id() == std::this_thread::get_id(); }

    std::mutex m_lock; // guards the four values below, never held outside a short read or write
    std::condition_variable m_socketTaken;
    int m_nSocket = -1;
    uint64_t m_nSocketChange = 0; // counts ReplaceSocket calls
    uint64_t m_nSocketInUse = 0;  // the change the thread works with
    bool m_bStop = false;

    CFileDescriptor m_wake; // eventfd
    CDatagramSink* m_pSink = nullptr;
    Reader m_reader;
    bool m_bHandsFindings = false; // the sink gets what the reader found
    CRejectionLimiter m_limiter;   // the receive thread's own
    // Datagrams received and not yet screened, from m_nStageHead on: sender
    // (4), port (2), length (2), then the bytes kept. The receive thread's own.
    std::vector<uint8_t> m_stage;
    size_t m_nStageHead = 0;
    size_t m_nStaged = 0; // datagrams in the stage
    std::chrono::microseconds m_gather{0};
    std::atomic<bool> m_bStopAsked{false}; // read by the thread between receives
    std::thread m_thread;
};
