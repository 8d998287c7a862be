#pragma once
// For tests: while it lives, every message box is kept here instead of being
// shown, and answered at once, so that no test ever waits on a box. A box
// with only OK answers OK; a Yes/No box answers the preset answer (Yes or
// No; any other preset answers No). The previous box function comes back
// when the recorder goes.
//
// A test of what the user sees while a question waits can have the Yes/No
// boxes shown instead: they are still recorded, then handed to the box
// function that was in place before the recorder (a real box in the
// windowed build), and its answer counts.

#include "util/MessageBoxService.h"

#include <cstddef>
#include <mutex>
#include <vector>

class CMessageBoxRecorder {
public:
    explicit CMessageBoxRecorder(MessageBoxResult answer = MessageBoxResult::No);
    ~CMessageBoxRecorder();

    CMessageBoxRecorder(const CMessageBoxRecorder&) = delete;
    CMessageBoxRecorder& operator=(const CMessageBoxRecorder&) = delete;

    void SetAnswer(MessageBoxResult answer);
    void ShowQuestions(bool show);
    std::vector<MessageBoxRequest> Requests() const;
    std::size_t Count() const;
    void Clear();

private:
    MessageBoxResult Record(const MessageBoxRequest& request);

    mutable std::mutex m_lock;
    std::vector<MessageBoxRequest> m_requests;
    MessageBoxResult m_answer;
    bool m_bShowQuestions = false;
    MessageBoxFunction m_previous;
};
