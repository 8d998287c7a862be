#pragma once
// What a posted message may own besides its two parameters: a value that
// travels with the message and is freed once the message has been handled,
// or dropped with it (for example the record of a received datagram).

#include <memory>
#include <utility>

class CMessagePayload {
public:
    virtual ~CMessagePayload() = default;
};

template <class T> class CPayload final : public CMessagePayload {
public:
    explicit CPayload(T value) : m_value(std::move(value)) {}
    T& Get() { return m_value; }
    const T& Get() const { return m_value; }

private:
    T m_value;
};

template <class T> std::unique_ptr<CMessagePayload> MakePayload(T value) {
    return std::make_unique<CPayload<T>>(std::move(value));
}

// The payload's value when it carries a T, else nullptr.
template <class T> T* PayloadAs(CMessagePayload* payload) {
    auto* typed = dynamic_cast<CPayload<T>*>(payload);
    return typed != nullptr ? &typed->Get() : nullptr;
}
