#pragma once

#include "platform/linux/FrontWindowSource.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct xcb_connection_t;
class QSocketNotifier;
class QObject;

namespace balcora {

// The X server's active window and what it says about its application. The root window's
// _NET_ACTIVE_WINDOW is read once and then followed through PropertyNotify, so a query costs
// nothing until the focus moves. The active window itself is watched too: its title is read again
// when it changes, and what it says of its application is forgotten when it changes, or the window
// is unmapped or destroyed (its id may then go to another client's window). A vanished window, a
// missing property or a server that went away reads as no window.
class X11ActiveWindow final : public FrontWindowSource {
public:
    // Connects to $DISPLAY; called on the main thread whenever the active window changes
    // (or the server goes away).
    explicit X11ActiveWindow(std::function<void()> activeWindowChanged);
    ~X11ActiveWindow() override;
    X11ActiveWindow(const X11ActiveWindow&) = delete;
    X11ActiveWindow& operator=(const X11ActiveWindow&) = delete;

    std::optional<WindowIdentity> activeWindow() override;
    std::optional<std::string> activeWindowTitle() override;
    bool isConnected() const override { return m_connection != nullptr; }

private:
    struct Atoms;
    void readEvents();
    void takeQueuedEvents();
    bool handle(void* event); // takes an xcb event and frees it
    void disconnect();
    std::optional<WindowIdentity> queryWindow(std::uint32_t window);
    std::optional<std::string> readTitle(std::uint32_t window);
    void watch(std::uint32_t window);
    void forgetIdentity();

    std::function<void()> m_changed;
    xcb_connection_t* m_connection = nullptr;
    std::unique_ptr<Atoms> m_atoms;
    std::uint32_t m_root = 0;
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::deque<void*> m_pending; // xcb events read while waiting for replies
    bool m_drainScheduled = false;

    std::optional<std::uint32_t> m_active;            // known until the next PropertyNotify
    std::optional<std::uint32_t> m_identifiedWindow;  // the window m_identity belongs to
    std::optional<WindowIdentity> m_identity;
    std::optional<std::string> m_title;
    bool m_titleStale = false;
    std::uint32_t m_watched = 0; // the window whose changes we follow
};

} // namespace balcora
