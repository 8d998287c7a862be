#include "util/MessageBoxRecorder.h"

#include <utility>

CMessageBoxRecorder::CMessageBoxRecorder(MessageBoxResult answer) : m_answer(answer) {
    m_previous =
        SetMessageBoxFunction([this](const MessageBoxRequest& request) { return Record(request); });
}

CMessageBoxRecorder::~CMessageBoxRecorder() {
    SetMessageBoxFunction(std::move(m_previous));
}

void CMessageBoxRecorder::SetAnswer(MessageBoxResult answer) {
    std::lock_guard guard(m_lock);
    m_answer = answer;
}

std::vector<MessageBoxRequest> CMessageBoxRecorder::Requests() const {
    std::lock_guard guard(m_lock);
    return m_requests;
}

std::size_t CMessageBoxRecorder::Count() const {
    std::lock_guard guard(m_lock);
    return m_requests.size();
}

void CMessageBoxRecorder::Clear() {
    std::lock_guard guard(m_lock);
    m_requests.clear();
}

MessageBoxResult CMessageBoxRecorder::Record(const MessageBoxRequest& request) {
    std::lock_guard guard(m_lock);
    m_requests.push_back(request);
    if (request.buttons == MessageBoxButtons::Ok) {
        return MessageBoxResult::Ok;
    }
    return m_answer == MessageBoxResult::Yes ? MessageBoxResult::Yes : MessageBoxResult::No;
}
