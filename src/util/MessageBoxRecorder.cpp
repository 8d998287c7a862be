/*
 * Puts itself in as the process-wide box function when built and restores the former one when
 * destroyed, so nested recorders must go in reverse order of creation. Record stores each request
 * and picks its answer. The mutex lets a test change the settings or read the requests while boxes
 * arrive on other threads.
 */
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

void CMessageBoxRecorder::ShowQuestions(bool show) {
    std::lock_guard guard(m_lock);
    m_bShowQuestions = show;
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
    MessageBoxFunction show;
    {
        std::lock_guard guard(m_lock);
        m_requests.push_back(request);
        // Decided before the show flag, so ShowQuestions(true) does not bring up OK boxes.
        if (request.buttons == MessageBoxButtons::Ok) {
            return MessageBoxResult::Ok;
        }
        // With no earlier function there is nothing to hand over to, and the preset answer counts.
        if (!m_bShowQuestions || !m_previous) {
            return m_answer == MessageBoxResult::Yes ? MessageBoxResult::Yes : MessageBoxResult::No;
        }
        show = m_previous;
    }
    // Outside the lock: the shown box runs events, which may ask for more.
    return show(request);
}
