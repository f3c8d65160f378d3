#pragma once

#include <QEventLoop>
#include <QMetaObject>
#include <exception>
#include <optional>
#include <thread>
#include <type_traits>

namespace pxn {

// Runs a blocking call on a worker thread and keeps this thread's events
// flowing (timers, repaints) until it returns; for calls that may wait on
// another program, such as a keyring asking the user to unlock it. User input
// and close requests wait until the call is done, so the window cannot start
// a second action on top of the first. The call must not touch widgets.
template <typename Call> std::invoke_result_t<Call&> callOnWorker(Call call)
{
    using Result = std::invoke_result_t<Call&>;
    std::optional<Result> result;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result.emplace(call());
        } catch (...) {
            failure = std::current_exception(); // raised again on the caller's thread
        }
        // queued: the loop quits from its own thread, even if it has not started yet
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    // the loop may also end early (the application quitting): the result
    // counts only once the worker is done
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

} // namespace pxn
