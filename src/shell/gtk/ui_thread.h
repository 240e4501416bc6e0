#pragma once
// The GTK main loop's thread: every GTK call is made there. Functions posted from other
// threads run in the default main context.
#include <functional>
#include <future>
#include <type_traits>

namespace borvant::shell::gtk {

// Marks the calling thread as the UI thread; called once, before the main loop runs.
void adoptUiThread();
bool onUiThread();

// Runs the function on the UI thread later; may be called from any thread.
void runOnUiThread(std::function<void()> f);

// Runs the function on the UI thread and waits for its result; runs it at once when the
// caller is the UI thread (so that hooks running there cannot wait on themselves).
template <class F>
auto runOnUiThreadAndWait(F f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if (onUiThread()) return f();
    std::promise<R> promise;
    auto future = promise.get_future();
    runOnUiThread([&] {
        if constexpr (std::is_void_v<R>) {
            f();
            promise.set_value();
        } else {
            promise.set_value(f());
        }
    });
    return future.get();
}

}  // namespace borvant::shell::gtk
