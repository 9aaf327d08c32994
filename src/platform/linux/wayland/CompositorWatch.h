#pragma once

#include <chrono>
#include <functional>
#include <memory>

struct wl_display;
class QObject;
class QSocketNotifier;

namespace balcora {

// A Wayland connection of our own that asks for nothing, only to learn that the compositor has
// gone. Qt ends the process with _exit() when its own connection breaks, after printing a
// message; the program uses this to credit and save before that. Silent while the compositor
// runs: no request is sent, so no event comes.
class CompositorWatch {
public:
    // Connects to $WAYLAND_DISPLAY; none without a compositor. `gone` runs on the main thread
    // when the compositor closes the connection.
    static std::unique_ptr<CompositorWatch> connect(std::function<void()> gone);
    ~CompositorWatch();
    CompositorWatch(const CompositorWatch&) = delete;
    CompositorWatch& operator=(const CompositorWatch&) = delete;

    // Whether the compositor has closed the connection, waiting for it at most `timeout`; safe to
    // call from any thread. A compositor that is shutting down may close its clients' connections
    // one after another, so another connection can break a moment before this one.
    bool compositorGone(std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) const;

private:
    CompositorWatch() = default;

    wl_display* m_display = nullptr;
    int m_fd = -1;
    std::function<void()> m_gone;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace balcora
