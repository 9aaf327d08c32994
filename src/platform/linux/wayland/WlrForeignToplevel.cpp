#include "platform/linux/wayland/WlrForeignToplevel.h"

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <QObject>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace balcora {

namespace {

// Version 3 adds only the parent event, which changes nothing here; 1 has all we read.
constexpr std::uint32_t highestManagerVersion = 3;

struct Properties {
    std::string appID;
    std::string title;
    bool activated = false;
};

} // namespace

struct WlrForeignToplevel::Toplevel {
    WlrForeignToplevel* owner = nullptr;
    zwlr_foreign_toplevel_handle_v1* handle = nullptr;
    Properties pending; // what the compositor sent since its last done
    Properties current;
    bool described = false; // a done has arrived
    std::uint64_t activation = 0;
};

// The protocol's callbacks; libwayland calls them from wl_display_dispatch_pending.
struct WlrForeignToplevelListeners {
    static void global(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version)
    {
        auto* self = static_cast<WlrForeignToplevel*>(data);
        if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
            self->m_managerName = name;
            self->m_managerVersion = version;
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* handle)
    {
        static_cast<WlrForeignToplevel*>(data)->toplevelAnnounced(handle);
    }
    static void finished(void* data, zwlr_foreign_toplevel_manager_v1*)
    {
        // The compositor no longer reports toplevels: nothing in front can be known from here on.
        auto* self = static_cast<WlrForeignToplevel*>(data);
        zwlr_foreign_toplevel_manager_v1_destroy(self->m_manager);
        self->m_manager = nullptr;
        for (auto& toplevel : self->m_toplevels)
            zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
        self->m_toplevels.clear();
        self->chooseFront();
    }

    static auto* of(void* data) { return static_cast<WlrForeignToplevel::Toplevel*>(data); }
    static void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* title)
    {
        of(data)->pending.title = title ? title : "";
    }
    static void appID(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appID)
    {
        of(data)->pending.appID = appID ? appID : "";
    }
    static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
    static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
    {
        bool activated = false;
        const auto count = states->size / sizeof(std::uint32_t);
        for (std::size_t i = 0; i < count; ++i) {
            std::uint32_t value = 0;
            std::memcpy(&value, static_cast<const char*>(states->data) + i * sizeof value, sizeof value);
            activated = activated || value == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
        }
        of(data)->pending.activated = activated;
    }
    static void done(void* data, zwlr_foreign_toplevel_handle_v1*)
    {
        auto* toplevel = of(data);
        toplevel->owner->toplevelDone(*toplevel);
    }
    static void closed(void* data, zwlr_foreign_toplevel_handle_v1*)
    {
        auto* toplevel = of(data);
        toplevel->owner->toplevelClosed(*toplevel);
    }
    static void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {}

    static constexpr wl_registry_listener registry { global, globalRemove };
    static constexpr zwlr_foreign_toplevel_manager_v1_listener manager { toplevel, finished };
    static constexpr zwlr_foreign_toplevel_handle_v1_listener handle {
        title, appID, outputEnter, outputLeave, state, done, closed, parent,
    };
};

std::unique_ptr<WlrForeignToplevel> WlrForeignToplevel::connect(std::function<void()> changed)
{
    std::unique_ptr<WlrForeignToplevel> source(new WlrForeignToplevel(std::move(changed)));
    if (!source->start())
        return nullptr;
    return source;
}

WlrForeignToplevel::WlrForeignToplevel(std::function<void()> changed)
    : m_changed(std::move(changed)), m_context(std::make_unique<QObject>())
{
}

WlrForeignToplevel::~WlrForeignToplevel() { disconnect(); }

bool WlrForeignToplevel::start()
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return false;
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return false;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &WlrForeignToplevelListeners::registry, this);
    if (wl_display_roundtrip(m_display) < 0 || m_managerName == 0) {
        disconnect();
        return false;
    }
    m_manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(
        wl_registry_bind(m_registry, m_managerName, &zwlr_foreign_toplevel_manager_v1_interface,
                         std::min(m_managerVersion, highestManagerVersion)));
    zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &WlrForeignToplevelListeners::manager, this);
    // The compositor describes every open toplevel in answer to the bind.
    if (wl_display_roundtrip(m_display) < 0 || !m_manager) {
        disconnect();
        return false;
    }
    m_frontChanged = false;
    m_frontAppID = m_front ? std::optional(m_front->current.appID) : std::nullopt;

    const int fd = wl_display_get_fd(m_display);
    m_readNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(m_readNotifier.get(), &QSocketNotifier::activated, m_context.get(), [this] { readEvents(); });
    m_writeNotifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    QObject::connect(m_writeNotifier.get(), &QSocketNotifier::activated, m_context.get(), [this] { flush(); });
    return true;
}

void WlrForeignToplevel::readEvents()
{
    if (!m_display)
        return;
    // The one reader of this private connection: whatever is already queued is dispatched before
    // reading, so the read finds the socket's new bytes, and the read does not block (the
    // notifier said the socket is readable; libwayland reads without waiting).
    bool failed = false;
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0) {
            failed = true;
            break;
        }
    }
    if (!failed) {
        flush();
        failed = wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0;
    }
    if (failed || wl_display_get_error(m_display) != 0) {
        disconnect();
        m_frontChanged = true;
    } else {
        flush(); // handles destroyed on closed
    }
    if (m_frontChanged) {
        m_frontChanged = false;
        if (m_changed)
            m_changed();
    }
}

void WlrForeignToplevel::flush()
{
    if (!m_display)
        return;
    if (wl_display_flush(m_display) >= 0) {
        m_writeNotifier->setEnabled(false);
        return;
    }
    if (errno == EAGAIN) {
        // The socket is full; the rest goes out once it can be written again.
        m_writeNotifier->setEnabled(true);
        return;
    }
    // A broken connection shows on the next read, which reports it once.
    m_writeNotifier->setEnabled(false);
}

void WlrForeignToplevel::disconnect()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    for (auto& toplevel : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    m_toplevels.clear();
    m_front = nullptr;
    m_frontAppID.reset();
    if (m_manager) {
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
        m_manager = nullptr;
    }
    if (m_registry) {
        wl_registry_destroy(m_registry);
        m_registry = nullptr;
    }
    if (m_display) {
        wl_display_disconnect(m_display);
        m_display = nullptr;
    }
}

void WlrForeignToplevel::toplevelAnnounced(zwlr_foreign_toplevel_handle_v1* handle)
{
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->owner = this;
    toplevel->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &WlrForeignToplevelListeners::handle, toplevel.get());
    m_toplevels.push_back(std::move(toplevel));
}

void WlrForeignToplevel::toplevelDone(Toplevel& toplevel)
{
    if (toplevel.pending.activated && (!toplevel.current.activated || !toplevel.described))
        toplevel.activation = ++m_activations;
    toplevel.current = toplevel.pending;
    toplevel.described = true;
    chooseFront();
}

void WlrForeignToplevel::toplevelClosed(Toplevel& toplevel)
{
    zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
    if (m_front == &toplevel)
        m_front = nullptr;
    m_toplevels.remove_if([&](const auto& item) { return item.get() == &toplevel; });
    chooseFront();
}

void WlrForeignToplevel::chooseFront()
{
    // With several seats more than one toplevel can be activated; the latest activation wins.
    Toplevel* front = nullptr;
    for (const auto& toplevel : m_toplevels) {
        if (toplevel->described && toplevel->current.activated
            && (!front || toplevel->activation > front->activation))
            front = toplevel.get();
    }
    const auto appID = front ? std::optional(front->current.appID) : std::nullopt;
    if (front != m_front || appID != m_frontAppID)
        m_frontChanged = true;
    m_front = front;
    m_frontAppID = appID;
}

std::optional<WindowIdentity> WlrForeignToplevel::activeWindow()
{
    if (!m_front || m_front->current.appID.empty())
        return std::nullopt; // no window, or one that tells nothing
    WindowIdentity identity;
    // The app_id is usually the desktop-entry id; as the class it also finds entries through
    // StartupWMClass and by name, as X11 classes do.
    identity.applicationID = m_front->current.appID;
    identity.wmClass = m_front->current.appID;
    return identity;
}

std::optional<std::string> WlrForeignToplevel::activeWindowTitle()
{
    if (!activeWindow() || m_front->current.title.empty())
        return std::nullopt;
    return m_front->current.title;
}

} // namespace balcora
