#pragma once
// A posted window message on its way through the Qt event queue. Qt deletes
// the event after delivery, or when the receiver goes away first, and with it
// the payload.

#include "platform/MessagePayload.h"

#include <QEvent>

#include <cstdint>
#include <memory>

class CWindowMessageEvent final : public QEvent {
public:
    CWindowMessageEvent(unsigned message, uintptr_t first, intptr_t second,
                        std::unique_ptr<CMessagePayload> payload, unsigned windowGeneration);

    static QEvent::Type EventType();

    unsigned Message() const { return m_message; }
    uintptr_t First() const { return m_first; }
    intptr_t Second() const { return m_second; }
    CMessagePayload* Payload() const { return m_payload.get(); }
    // The window instance it was posted to: a message posted before the
    // window was destroyed must not reach a window built again later.
    unsigned WindowGeneration() const { return m_windowGeneration; }

private:
    unsigned m_message;
    uintptr_t m_first;
    intptr_t m_second;
    std::unique_ptr<CMessagePayload> m_payload;
    unsigned m_windowGeneration;
};
