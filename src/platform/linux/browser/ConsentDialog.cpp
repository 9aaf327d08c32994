#include "platform/linux/browser/ConsentDialog.h"

#include "platform/linux/browser/Texts.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstring>

namespace balcora {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// Asks the window manager to activate the window as a pager would: a request from the application
// itself loses to the focus-stealing prevention, as the user never touched our program, and the
// dialog would wait unseen behind the browser that asked.
void bringToFront(QWidget& window)
{
    window.raise();
    window.activateWindow();
    auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !window.windowHandle())
        return;
    auto* connection = x11->connection();
    const auto id = static_cast<xcb_window_t>(window.winId());
    const char name[] = "_NET_ACTIVE_WINDOW";
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
    if (!atom)
        return;
    xcb_client_message_event_t message;
    std::memset(&message, 0, sizeof message);
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = atom->atom;
    message.data.data32[0] = 2; // source: a pager
    message.data.data32[1] = XCB_CURRENT_TIME;
    std::free(atom);
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
}

bool showDialog(const std::string& browserName)
{
    QMessageBox box;
    box.setObjectName(QStringLiteral("browserConsentDialog"));
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(text(texts::consentTitle));
    box.setText(text(texts::consentText).arg(QString::fromStdString(browserName)));
    box.setInformativeText(text(texts::consentDetail));
    auto* allow = box.addButton(text(texts::consentAllow), QMessageBox::AcceptRole);
    allow->setObjectName(QStringLiteral("allowButton"));
    auto* deny = box.addButton(text(texts::consentDeny), QMessageBox::RejectRole);
    deny->setObjectName(QStringLiteral("denyButton"));
    box.setDefaultButton(deny);
    // Above the browser that asked, and focused, until answered.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.show();
    for (const int delay : { 0, 150, 600 })
        QTimer::singleShot(delay, &box, [&box] { bringToFront(box); });
    box.exec();
    return box.clickedButton() == allow;
}

} // namespace

bool askConsentWithDialog(const std::string& browserName)
{
    auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!application)
        return false;
    if (QThread::currentThread() == application->thread())
        return showDialog(browserName);
    bool answer = false;
    QMetaObject::invokeMethod(application, [&] { answer = showDialog(browserName); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace balcora
