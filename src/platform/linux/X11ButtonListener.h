#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

namespace balcora {

// Hears every mouse-button press on the X display, wherever it lands (another program's window,
// the bare desktop, a panel): XInput 2 raw events selected on the root window, on a connection of
// its own, so nothing is grabbed and no other client notices. Made only while it is needed.
class X11ButtonListener final : public QObject {
    Q_OBJECT
public:
    // None off X11, or when the server has no XInput 2.
    static std::unique_ptr<X11ButtonListener> start();
    ~X11ButtonListener() override;

Q_SIGNALS:
    // A button went down somewhere; where the pointer is, Qt can say.
    void pressed();

private:
    X11ButtonListener(xcb_connection_t* connection, std::uint8_t opcode);
    void readEvents();

    xcb_connection_t* m_connection;
    std::uint8_t m_opcode;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace balcora
