/*
 * Wraps a message, its two parameters and an owned payload in a Qt event, so the payload is freed
 * with the event.
 */
#include "platform/WindowMessageEvent.h"

#include <utility>

CWindowMessageEvent::CWindowMessageEvent(unsigned message, uintptr_t first, intptr_t second,
                                         std::unique_ptr<CMessagePayload> payload,
                                         unsigned windowGeneration)
    : QEvent(EventType()), m_message(message), m_first(first), m_second(second),
      m_payload(std::move(payload)), m_windowGeneration(windowGeneration) {}

// The type is registered on the first call and kept, so all these events share one number.
QEvent::Type CWindowMessageEvent::EventType() {
    // Registration is thread-safe; the first poster may be the receive thread.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
