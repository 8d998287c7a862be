#include "util/MessageBoxService.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace {

MessageBoxResult WriteToStandardError(const MessageBoxRequest& request) {
    std::fprintf(stderr, "[%s] %s\n", request.caption.c_str(), request.text.c_str());
    return request.buttons == MessageBoxButtons::YesNo ? MessageBoxResult::No
                                                       : MessageBoxResult::Ok;
}

struct Service {
    std::mutex lock;
    MessageBoxFunction function;
    std::string defaultCaption;
};

// Built on first use, so even another file's static initializer can install a function.
Service& TheService() {
    static Service service;
    return service;
}

} // namespace

MessageBoxFunction SetMessageBoxFunction(MessageBoxFunction function) {
    Service& service = TheService();
    std::lock_guard guard(service.lock);
    // Swapping in one locked step means two simultaneous callers cannot both receive the same
    // previous function.
    return std::exchange(service.function, std::move(function));
}

void SetDefaultMessageBoxCaption(std::string caption) {
    Service& service = TheService();
    std::lock_guard guard(service.lock);
    service.defaultCaption = std::move(caption);
}

MessageBoxResult ShowMessageBox(const MessageBoxRequest& request) {
    MessageBoxFunction function;
    MessageBoxRequest shown = request;
    {
        Service& service = TheService();
        std::lock_guard guard(service.lock);
        function = service.function;
        if (shown.caption.empty())
            shown.caption = service.defaultCaption;
    }
    // Called outside the lock: a real box runs a nested event loop.
    return function ? function(shown) : WriteToStandardError(shown);
}
