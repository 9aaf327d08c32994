#include "app/shell/TaskbarHint.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <string_view>

namespace balcora {

namespace {

xcb_atom_t internAtom(xcb_connection_t* connection, std::string_view name)
{
    auto* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t { XCB_ATOM_NONE };
    std::free(reply);
    return atom;
}

} // namespace

void keepOutOfTaskbar(QWidget& window)
{
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return;
    auto* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Qt keeps the states already on an unmapped window when it adds its own at mapping time.
    const std::array<xcb_atom_t, 2> states {
        internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR"),
        internAtom(connection, "_NET_WM_STATE_SKIP_PAGER"),
    };
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, internAtom(connection, "_NET_WM_STATE"), XCB_ATOM_ATOM,
                        32, static_cast<std::uint32_t>(states.size()), states.data());
    xcb_flush(connection);
}

} // namespace balcora
