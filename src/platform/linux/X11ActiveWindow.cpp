#include "platform/linux/X11ActiveWindow.h"

#include <QMetaObject>
#include <QObject>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace balcora {

struct X11ActiveWindow::Atoms {
    xcb_ewmh_connection_t ewmh {};
    int screen = 0;
    xcb_atom_t gtkApplicationID = XCB_ATOM_NONE;
};

namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T* pointer) const { std::free(pointer); }
};
template <typename T>
using Owned = std::unique_ptr<T, FreeDeleter<T>>;

void discard(xcb_generic_error_t* error) { std::free(error); }

} // namespace

X11ActiveWindow::X11ActiveWindow(std::function<void()> activeWindowChanged)
    : m_changed(std::move(activeWindowChanged)), m_context(std::make_unique<QObject>())
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return;
    int screen = 0;
    m_connection = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(m_connection)) {
        xcb_disconnect(m_connection);
        m_connection = nullptr;
        return;
    }
    m_atoms = std::make_unique<Atoms>();
    m_atoms->screen = screen;
    auto* cookies = xcb_ewmh_init_atoms(m_connection, &m_atoms->ewmh);
    xcb_generic_error_t* error = nullptr;
    if (!xcb_ewmh_init_atoms_replies(&m_atoms->ewmh, cookies, &error)) {
        discard(error);
        disconnect();
        return;
    }
    const char gtkName[] = "_GTK_APPLICATION_ID";
    const auto gtkCookie = xcb_intern_atom(m_connection, 0, sizeof gtkName - 1, gtkName);
    if (Owned<xcb_intern_atom_reply_t> reply { xcb_intern_atom_reply(m_connection, gtkCookie, &error) })
        m_atoms->gtkApplicationID = reply->atom;
    discard(error);

    m_root = m_atoms->ewmh.screens[screen]->root;
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(m_connection);

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_context.get(), [this] { readEvents(); });
}

X11ActiveWindow::~X11ActiveWindow() { disconnect(); }

void X11ActiveWindow::disconnect()
{
    m_notifier.reset();
    for (auto* event : m_pending)
        std::free(event);
    m_pending.clear();
    if (m_atoms && m_connection)
        xcb_ewmh_connection_wipe(&m_atoms->ewmh);
    m_atoms.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
    m_active.reset();
    m_identifiedWindow.reset();
    m_identity.reset();
    m_title.reset();
    m_watched = 0;
}

void X11ActiveWindow::forgetIdentity()
{
    m_identifiedWindow.reset();
    m_identity.reset();
    m_title.reset();
    m_titleStale = false;
}

void X11ActiveWindow::watch(std::uint32_t window)
{
    if (window == m_watched)
        return;
    if (m_watched != XCB_WINDOW_NONE) {
        const std::uint32_t none = 0;
        xcb_change_window_attributes(m_connection, m_watched, XCB_CW_EVENT_MASK, &none);
    }
    m_watched = window;
    if (window != XCB_WINDOW_NONE) {
        // Selected before its properties are read, so that no change in between goes unseen.
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, window, XCB_CW_EVENT_MASK, &mask);
    }
}

bool X11ActiveWindow::handle(void* pointer)
{
    auto* event = static_cast<xcb_generic_event_t*>(pointer);
    bool changed = false;
    const auto type = event->response_type & 0x7f;
    if (type == XCB_PROPERTY_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        const auto& ewmh = m_atoms->ewmh;
        if (notify->window == m_root && notify->atom == ewmh._NET_ACTIVE_WINDOW) {
            m_active.reset();
            // A window that told nothing (perhaps gone) is asked again, as its id may be another's now.
            if (!m_identity)
                m_identifiedWindow.reset();
            changed = true;
        } else if (notify->window == m_watched && m_watched != XCB_WINDOW_NONE) {
            if (notify->atom == ewmh._NET_WM_NAME || notify->atom == XCB_ATOM_WM_NAME) {
                m_titleStale = true;
            } else if (notify->atom == XCB_ATOM_WM_CLASS || notify->atom == ewmh._NET_WM_PID
                       || notify->atom == ewmh._NET_WM_WINDOW_TYPE
                       || (notify->atom == m_atoms->gtkApplicationID && notify->atom != XCB_ATOM_NONE)) {
                // The window now says it belongs to another application.
                forgetIdentity();
                changed = true;
            }
        }
    } else if (type == XCB_DESTROY_NOTIFY || type == XCB_UNMAP_NOTIFY) {
        const auto window = type == XCB_DESTROY_NOTIFY ? reinterpret_cast<const xcb_destroy_notify_event_t*>(event)->window
                                                       : reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
        if (window == m_watched && m_watched != XCB_WINDOW_NONE) {
            // Its id may come back as another client's window: ask again for whatever is active.
            forgetIdentity();
            if (type == XCB_DESTROY_NOTIFY)
                m_watched = XCB_WINDOW_NONE;
            m_active.reset();
            changed = true;
        }
    }
    std::free(event);
    return changed;
}

void X11ActiveWindow::readEvents()
{
    m_drainScheduled = false;
    if (!m_connection)
        return;
    bool changed = false;
    while (!m_pending.empty()) {
        auto* event = m_pending.front();
        m_pending.pop_front();
        changed = handle(event) || changed;
    }
    while (auto* event = xcb_poll_for_event(m_connection))
        changed = handle(event) || changed;
    if (xcb_connection_has_error(m_connection)) {
        disconnect();
        changed = true;
    }
    // One notification for a burst of changes.
    if (changed && m_changed)
        m_changed();
}

void X11ActiveWindow::takeQueuedEvents()
{
    // Waiting for replies may have read events off the socket, which then no longer wakes the
    // notifier; they are handled on the next turn of the event loop instead.
    while (auto* event = xcb_poll_for_queued_event(m_connection))
        m_pending.push_back(event);
    if (!m_pending.empty() && !m_drainScheduled) {
        m_drainScheduled = true;
        QMetaObject::invokeMethod(m_context.get(), [this] { readEvents(); }, Qt::QueuedConnection);
    }
}

std::optional<WindowIdentity> X11ActiveWindow::activeWindow()
{
    if (!m_connection)
        return std::nullopt;
    if (xcb_connection_has_error(m_connection)) {
        disconnect();
        return std::nullopt;
    }
    if (!m_active) {
        auto& ewmh = m_atoms->ewmh;
        const auto cookie = xcb_ewmh_get_active_window(&ewmh, m_atoms->screen);
        xcb_window_t window = XCB_WINDOW_NONE;
        xcb_generic_error_t* error = nullptr;
        if (!xcb_ewmh_get_active_window_reply(&ewmh, cookie, &window, &error))
            window = XCB_WINDOW_NONE;
        discard(error);
        takeQueuedEvents();
        if (xcb_connection_has_error(m_connection)) {
            disconnect();
            return std::nullopt;
        }
        m_active = window;
    }
    if (*m_active == XCB_WINDOW_NONE) {
        // No window: the next one is identified afresh, even if it comes back with the same id.
        forgetIdentity();
        watch(XCB_WINDOW_NONE);
        return std::nullopt;
    }
    if (m_identifiedWindow != m_active) {
        watch(*m_active);
        m_titleStale = false;
        m_identity = queryWindow(*m_active);
        m_identifiedWindow = m_active;
    }
    return m_identity;
}

std::optional<std::string> X11ActiveWindow::activeWindowTitle()
{
    if (!activeWindow())
        return std::nullopt;
    if (m_titleStale && m_connection) {
        m_titleStale = false;
        m_title = readTitle(*m_active);
        takeQueuedEvents();
    }
    return m_title;
}

std::optional<std::string> X11ActiveWindow::readTitle(std::uint32_t window)
{
    auto& ewmh = m_atoms->ewmh;
    const auto titleCookie = xcb_ewmh_get_wm_name(&ewmh, window);
    const auto legacyCookie = xcb_icccm_get_wm_name(m_connection, window);
    std::optional<std::string> result;
    xcb_generic_error_t* error = nullptr;
    xcb_ewmh_get_utf8_strings_reply_t title {};
    if (xcb_ewmh_get_wm_name_reply(&ewmh, titleCookie, &title, &error)) {
        if (title.strings && title.strings_len > 0)
            result = std::string(title.strings, title.strings_len);
        xcb_ewmh_get_utf8_strings_reply_wipe(&title);
    }
    discard(std::exchange(error, nullptr));
    xcb_icccm_get_text_property_reply_t legacy {};
    if (xcb_icccm_get_wm_name_reply(m_connection, legacyCookie, &legacy, &error)) {
        if (!result && legacy.name && legacy.name_len > 0)
            result = std::string(legacy.name, legacy.name_len);
        xcb_icccm_get_text_property_reply_wipe(&legacy);
    }
    discard(std::exchange(error, nullptr));
    return result;
}

std::optional<WindowIdentity> X11ActiveWindow::queryWindow(std::uint32_t window)
{
    auto& ewmh = m_atoms->ewmh;
    // All five requests go out before the first reply is awaited: one round trip.
    const auto pidCookie = xcb_ewmh_get_wm_pid(&ewmh, window);
    const auto classCookie = xcb_icccm_get_wm_class(m_connection, window);
    const auto typeCookie = xcb_ewmh_get_wm_window_type(&ewmh, window);
    const auto titleCookie = xcb_ewmh_get_wm_name(&ewmh, window);
    std::optional<xcb_get_property_cookie_t> gtkCookie;
    if (m_atoms->gtkApplicationID != XCB_ATOM_NONE)
        gtkCookie = xcb_get_property(m_connection, 0, window, m_atoms->gtkApplicationID, ewmh.UTF8_STRING, 0, 256);

    WindowIdentity identity;
    bool anything = false;
    xcb_generic_error_t* error = nullptr;

    std::uint32_t pid = 0;
    if (xcb_ewmh_get_wm_pid_reply(&ewmh, pidCookie, &pid, &error) && pid > 0 && pid <= 0x7fffffff) {
        identity.pid = static_cast<int>(pid);
        anything = true;
    }
    discard(std::exchange(error, nullptr));

    xcb_icccm_get_wm_class_reply_t wmClass {};
    if (xcb_icccm_get_wm_class_reply(m_connection, classCookie, &wmClass, &error)) {
        if (wmClass.instance_name && *wmClass.instance_name)
            identity.wmInstance = std::string(wmClass.instance_name);
        if (wmClass.class_name && *wmClass.class_name)
            identity.wmClass = std::string(wmClass.class_name);
        anything = anything || identity.wmInstance || identity.wmClass;
        xcb_icccm_get_wm_class_reply_wipe(&wmClass);
    }
    discard(std::exchange(error, nullptr));

    xcb_ewmh_get_atoms_reply_t types {};
    if (xcb_ewmh_get_wm_window_type_reply(&ewmh, typeCookie, &types, &error)) {
        for (std::uint32_t i = 0; i < types.atoms_len; ++i) {
            const auto type = types.atoms[i];
            if (type == ewmh._NET_WM_WINDOW_TYPE_DESKTOP || type == ewmh._NET_WM_WINDOW_TYPE_DOCK
                || type == ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION || type == ewmh._NET_WM_WINDOW_TYPE_SPLASH)
                identity.systemWindow = true;
        }
        xcb_ewmh_get_atoms_reply_wipe(&types);
    }
    discard(std::exchange(error, nullptr));

    m_title.reset();
    xcb_ewmh_get_utf8_strings_reply_t title {};
    if (xcb_ewmh_get_wm_name_reply(&ewmh, titleCookie, &title, &error)) {
        if (title.strings && title.strings_len > 0)
            m_title = std::string(title.strings, title.strings_len);
        xcb_ewmh_get_utf8_strings_reply_wipe(&title);
    }
    discard(std::exchange(error, nullptr));

    if (gtkCookie) {
        if (Owned<xcb_get_property_reply_t> reply { xcb_get_property_reply(m_connection, *gtkCookie, &error) }) {
            const auto length = xcb_get_property_value_length(reply.get());
            if (reply->format == 8 && length > 0) {
                std::string id(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               static_cast<std::size_t>(length));
                id.erase(std::find(id.begin(), id.end(), '\0'), id.end());
                if (!id.empty()) {
                    identity.applicationID = std::move(id);
                    anything = true;
                }
            }
        }
        discard(std::exchange(error, nullptr));
    }

    takeQueuedEvents();
    if (!anything)
        return std::nullopt; // gone, or a window that tells nothing
    return identity;
}

} // namespace balcora
