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
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class CDeviceLists {
public:
    // A search of 1000 controllers brings about 3000 replies within four
    // seconds, which must all fit while the window is busy elsewhere (a modal
    // window, a slow redraw). 4096 records of about 1 KB hold that with room
    // to spare, and cap a flood of datagrams at about 4 MB; the socket's own
    // buffer keeps what arrives while the receive thread waits on the lock.
    static constexpr size_t kReceivedCapacity = 4096;

    // Appends a copy of the datagram (record, real length and sender port): 1
    // when queued, 0 for none or a full queue (that datagram is dropped and
    // the drop logged).
    int QueueDatagram(const ReceivedDatagram* datagram);
    // Removes and returns the oldest queued datagram; none when the queue is empty.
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
    // Recursive: reply handling that calls in here may already hold it.
    mutable std::recursive_mutex m_lockLists;
    std::vector<std::unique_ptr<CModelInfoObj>> m_arrDevices;
    std::deque<std::unique_ptr<CReadDataObj>> m_arrReceived;
};
