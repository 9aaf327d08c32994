#pragma once

#include "platform/linux/FrontWindowSource.h"

#include <functional>
#include <list>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>

struct wl_display;
struct wl_registry;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;
class QObject;
class QSocketNotifier;

namespace balcora {

// The activated toplevel of a wlroots compositor (sway, Hyprland, river, labwc, Wayfire), followed
// through zwlr_foreign_toplevel_manager_v1 on a Wayland connection of its own. The compositor sends
// every toplevel's app_id, title and states; the one whose states include `activated` is in front,
// and none when no toplevel is activated. Events arrive on the display's socket, so nothing runs
// until the compositor says something. The protocol gives no process id.
class WlrForeignToplevel final : public FrontWindowSource {
public:
    // Connects to $WAYLAND_DISPLAY; none when there is no compositor or it does not offer the
    // manager. `changed` runs on the main thread when the front window changes, and once more when
    // the compositor goes away.
    static std::unique_ptr<WlrForeignToplevel> connect(std::function<void()> changed);

    ~WlrForeignToplevel() override;
    WlrForeignToplevel(const WlrForeignToplevel&) = delete;
    WlrForeignToplevel& operator=(const WlrForeignToplevel&) = delete;

    std::optional<WindowIdentity> activeWindow() override;
    std::optional<std::string> activeWindowTitle() override;
    bool isConnected() const override { return m_display != nullptr; }

private:
    struct Toplevel;

    explicit WlrForeignToplevel(std::function<void()> changed);
    bool start();
    void readEvents();
    void flush();
    void disconnect();
    void toplevelAnnounced(zwlr_foreign_toplevel_handle_v1* handle);
    void toplevelDone(Toplevel& toplevel);
    void toplevelClosed(Toplevel& toplevel);
    void chooseFront();

    friend struct WlrForeignToplevelListeners;

    std::function<void()> m_changed;
    wl_display* m_display = nullptr;
    wl_registry* m_registry = nullptr;
    zwlr_foreign_toplevel_manager_v1* m_manager = nullptr;
    std::uint32_t m_managerName = 0;
    std::uint32_t m_managerVersion = 0;
    std::list<std::unique_ptr<Toplevel>> m_toplevels;
    Toplevel* m_front = nullptr;
    std::optional<std::string> m_frontAppID; // the front window's app_id as last notified
    std::uint64_t m_activations = 0;         // orders toplevels by when they became activated
    bool m_frontChanged = false;             // since the last notification
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
};

} // namespace balcora
