#pragma once
// Keeps every message box shown while it lives and answers OK at once; the
// previous box function comes back when it goes.

#include "util/MessageBoxService.h"

#include <utility>
#include <vector>

class CMessageBoxRecorder {
public:
    CMessageBoxRecorder()
        : m_previous(SetMessageBoxFunction([this](const MessageBoxRequest& request) {
              m_boxes.push_back(request);
              return MessageBoxResult::Ok;
          })) {}
    CMessageBoxRecorder(const CMessageBoxRecorder&) = delete;
    CMessageBoxRecorder& operator=(const CMessageBoxRecorder&) = delete;
    ~CMessageBoxRecorder() { SetMessageBoxFunction(std::move(m_previous)); }

    const std::vector<MessageBoxRequest>& Boxes() const { return m_boxes; }

private:
    std::vector<MessageBoxRequest> m_boxes;
    MessageBoxFunction m_previous;
};
