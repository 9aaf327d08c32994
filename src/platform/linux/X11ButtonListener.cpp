#include "platform/linux/X11ButtonListener.h"

#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

namespace balcora {

namespace {

// One event mask for every device, as XISelectEvents takes it: header, then the mask words.
struct RawButtonMask {
    xcb_input_event_mask_t header;
    std::uint32_t bits;
};

} // namespace

std::unique_ptr<X11ButtonListener> X11ButtonListener::start()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    auto* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return nullptr;
    }
    const auto* extension = xcb_get_extension_data(connection, &xcb_input_id);
    auto* version = xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr);
    // Raw events reach the root window's clients from XInput 2.1 on, whoever holds a grab.
    const bool usable = extension && extension->present && version
        && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!usable || !screen) {
        xcb_disconnect(connection);
        return nullptr;
    }
    RawButtonMask mask { { XCB_INPUT_DEVICE_ALL_MASTER, 1 }, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS };
    auto* error = xcb_request_check(
        connection, xcb_input_xi_select_events_checked(connection, screen->root, 1, &mask.header));
    if (error) {
        std::free(error);
        xcb_disconnect(connection);
        return nullptr;
    }
    return std::unique_ptr<X11ButtonListener>(new X11ButtonListener(connection, extension->major_opcode));
}

X11ButtonListener::X11ButtonListener(xcb_connection_t* connection, std::uint8_t opcode)
    : m_connection(connection), m_opcode(opcode),
      m_notifier(std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read))
{
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &X11ButtonListener::readEvents);
}

X11ButtonListener::~X11ButtonListener()
{
    m_notifier.reset();
    xcb_disconnect(m_connection);
}

void X11ButtonListener::readEvents()
{
    bool press = false;
    while (auto* event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7F) == XCB_GE_GENERIC) {
            const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
            press |= generic->extension == m_opcode && generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS;
        }
        std::free(event);
    }
    if (xcb_connection_has_error(m_connection))
        m_notifier->setEnabled(false);
    // One signal for the presses read together; the receiver may end the listener.
    if (press)
        Q_EMIT pressed();
}

} // namespace balcora
