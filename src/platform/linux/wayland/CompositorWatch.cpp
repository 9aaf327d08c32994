#include "platform/linux/wayland/CompositorWatch.h"

#include <QObject>
#include <QSocketNotifier>

#include <wayland-client.h>

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>

namespace balcora {

std::unique_ptr<CompositorWatch> CompositorWatch::connect(std::function<void()> gone)
{
    const char* name = std::getenv("WAYLAND_DISPLAY");
    if (!name || !*name)
        return nullptr;
    std::unique_ptr<CompositorWatch> watch(new CompositorWatch());
    watch->m_display = wl_display_connect(nullptr);
    if (!watch->m_display)
        return nullptr;
    watch->m_fd = wl_display_get_fd(watch->m_display);
    watch->m_gone = std::move(gone);
    watch->m_context = std::make_unique<QObject>();
    watch->m_notifier = std::make_unique<QSocketNotifier>(watch->m_fd, QSocketNotifier::Read);
    auto* self = watch.get();
    QObject::connect(self->m_notifier.get(), &QSocketNotifier::activated, self->m_context.get(), [self] {
        if (!self->compositorGone()) {
            // Not expected: take whatever came, so the notifier does not fire again for it.
            if (wl_display_prepare_read(self->m_display) == 0) {
                if (wl_display_read_events(self->m_display) >= 0)
                    wl_display_dispatch_pending(self->m_display);
            } else {
                wl_display_dispatch_pending(self->m_display);
            }
            if (wl_display_get_error(self->m_display) == 0)
                return;
        }
        self->m_notifier->setEnabled(false);
        if (self->m_gone)
            self->m_gone();
    });
    return watch;
}

CompositorWatch::~CompositorWatch()
{
    m_notifier.reset();
    if (m_display)
        wl_display_disconnect(m_display);
}

bool CompositorWatch::compositorGone(std::chrono::milliseconds timeout) const
{
    pollfd entry { m_fd, POLLIN, 0 };
    if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    if (entry.revents & (POLLHUP | POLLERR))
        return true;
    // Nothing was asked, so anything readable is the end of the stream or an error.
    char byte = 0;
    const auto received = recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return received == 0 || (received < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

} // namespace balcora
