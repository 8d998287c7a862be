/*
 * Holds one replaceable box function behind a mutex and falls back to standard error while none is
 * set.
 */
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

MessageBoxResult ShowMessageBox(const MessageBoxRequest& request) {
    MessageBoxFunction function;
    {
        Service& service = TheService();
        std::lock_guard guard(service.lock);
        // Copied because the function may itself show a box or replace the function, which would
        // deadlock on this mutex.
        function = service.function;
    }
    // Called outside the lock: a real box runs a nested event loop.
    return function ? function(request) : WriteToStandardError(request);
}
