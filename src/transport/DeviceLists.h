#pragma once
// The two lists the search window shares between its threads: the device
// entries of the current search, and the queue of received datagrams not yet
// processed. One recursive lock guards both, held for the whole of each
// operation and for nothing longer: records leave the queue one at a time so
// that reply handling, which may open modal windows, runs with no lock held.
// The receive thread must be stopped before these lists go.

#include "protocol/Records.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

struct ScreenedReply; // protocol/ScreenedReply.h

class CDeviceLists {
public:
    // A search of 10,000 controllers brings about 30,000 replies within four
    // seconds, which must all fit while the window is busy elsewhere (a modal
    // window, a slow redraw). Records are kept at their datagram's real
    // length with the frame and fields the receive thread read from them,
    // about 200 bytes for a search reply, so 32768 of them take about 6.5 MB;
    // the byte bound caps a flood of long datagrams at 8 MB. The socket's own
    // buffer keeps what arrives while the receive thread waits on the lock.
    static constexpr size_t kReceivedCapacity = 32768;
    static constexpr size_t kReceivedByteCapacity = size_t{8} * 1024 * 1024;

    // Appends a copy of the datagram (record, real length and sender port): 1
    // when queued, 0 for none or a full queue (that datagram is dropped and
    // the drop logged).
    // With screened, what the receive thread's screen found in it goes with it.
    int QueueDatagram(const ReceivedDatagram* datagram, const ScreenedReply* screened = nullptr);
    // The same for the datagrams of one receive, under one turn of the lock;
    // screened, when given, holds as many findings, index for index. The
    // datagrams queued.
    size_t QueueDatagrams(std::span<const ReceivedDatagram> datagrams,
                          const ScreenedReply* screened);
    // Removes the oldest queued datagram into `into`, whose record comes out
    // whole (bytes beyond the datagram zero, as the receive thread makes
    // them); false when the queue is empty. Allocates nothing.
    bool TakeNextDatagram(ReceivedDatagram& into);
    // The same with what was found in it: `screened` tells whether that came
    // with it (into `found`, kept in its memory from one call to the next).
    bool TakeNextDatagram(ReceivedDatagram& into, ScreenedReply& found, bool& screened);
    // The same as a value; none when the queue is empty.
    std::optional<ReceivedDatagram> TakeNextDatagram();
    void ClearReceivedQueue();
    size_t ReceivedCount() const;

    // A new entry with the three bytes and, when extra is given, its 4 bytes
    // (else 0); owned by the lists until ClearDeviceEntries.
    CModelInfoObj* AddDeviceEntry(uint8_t model, uint8_t oemCode, uint8_t variant,
                                  const uint8_t* extra);
    void ClearDeviceEntries();
    // entry when it is one of ours, else none.
    CModelInfoObj* FindDeviceEntry(const CModelInfoObj* entry) const;
    // Marks entry alone; an entry not ours leaves none marked, none changes nothing.
    void SelectDeviceEntry(CModelInfoObj* entry);
    // The first marked entry, or none.
    CModelInfoObj* GetSelectedEntry() const;
    // The marked entry's model byte, or 0 when none is marked.
    uint8_t GetSelectedModel() const;
    size_t DeviceCount() const;

private:
    // Appends under the lock; false when the queue is full.
    bool Append(const ReceivedDatagram& datagram, const ScreenedReply* screened);
    void LogFull(size_t dropped) const;

    // Recursive: reply handling that calls in here may already hold it.
    mutable std::recursive_mutex m_lockLists;
    std::vector<std::unique_ptr<CModelInfoObj>> m_arrDevices;
    // The received queue: records one after the other from m_nReceivedHead
    // on, each a fixed header and its data bytes. Space before the head is
    // reclaimed when the queue empties or the buffer would pass twice the
    // byte bound, so its memory stays within that and nothing is allocated
    // per datagram once it has grown.
    std::vector<uint8_t> m_arrReceived;
    size_t m_nReceivedHead = 0;
    size_t m_nReceivedCount = 0;
};
