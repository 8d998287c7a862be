#pragma once
// Where the receive thread hands the datagrams it admits: the search window
// queues them and posts itself a message, the command line queues them for
// the thread that waits on its replies. Plain C++, so that a program without
// a window takes the same receive path.

#include "protocol/Records.h"
#include "protocol/ReplyScreen.h"

#include <span>

class CDatagramSink {
public:
    virtual ~CDatagramSink() = default;

    // The datagrams of one receive, in arrival order, none of them empty.
    // Called on the receive thread with no lock of the thread held; what it
    // keeps it copies, the span is reused at once.
    virtual void OnDatagrams(std::span<const ReceivedDatagram> datagrams) = 0;
    // The same with what the receive thread's screen found in each: as many
    // findings as datagrams, index for index, for a sink that takes them
    // instead of working them out again. By default the datagrams alone.
    virtual void OnScreenedDatagrams(std::span<const ReceivedDatagram> datagrams,
                                     const ScreenedReply* screened) {
        static_cast<void>(screened);
        OnDatagrams(datagrams);
    }

protected:
    CDatagramSink() = default;
    CDatagramSink(const CDatagramSink&) = default;
    CDatagramSink& operator=(const CDatagramSink&) = default;
};
