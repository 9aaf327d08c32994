#pragma once

#include "platform/linux/tray/TrayFigures.h"
#include "platform/linux/tray/TrayItem.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace balcora {

class DBusMenuExporter;
class Scheduler;
class Timer;

// One icon image as StatusNotifierItem sends it: ARGB32 in network byte order.
struct SniPixmap {
    int width = 0;
    int height = 0;
    QByteArray bytes;

    static SniPixmap fromImage(const QImage& image);
};
using SniPixmapList = QList<SniPixmap>;

struct SniToolTip {
    QString iconName;
    SniPixmapList pixmaps;
    QString title;
    QString description;
};

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap);
QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip);
const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip);

// Our StatusNotifierItem object: the title's icon, its label where the host shows labels, the tooltip, and the menu over dbusmenu.
// Every signal makes each host read the item again, so one goes out only when what a host shows
// changes, and the tooltip, whose running total changes every second, at most once per
// toolTipInterval: its one line takes about three seconds to read, so a faster update only
// changes the text under the reader's eyes. Reads of the properties always give the latest.
class StatusNotifierItem final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";
    static constexpr const char* identifier = "com.corvanth.balcora";
    static constexpr double toolTipInterval = 5.0;

    // The scheduler and the monotonic clock (seconds; the steady clock when empty) pace the
    // tooltip's signal; the item shows the initial title until it gets another.
    StatusNotifierItem(Scheduler& scheduler, const TrayTitle& initial, std::function<double()> now = {},
        QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Puts the item and its menu on the connection; false when the paths are taken.
    bool registerOn(QDBusConnection connection);

    void setTitle(const TrayTitle& title);
    void setToolTip(const QString& text);
    // A change held back by the pause goes out now, and no timer is left.
    void settleToolTip();
    void setMenu(QMenu* menu);

    // The label style keeps the plain arrow and sends the title as XAyatanaLabel; the icon style
    // draws the figures into the icon and leaves the label empty, so no host shows them twice.
    void setFigures(TrayFigures figures);
    TrayFigures figures() const { return m_figures; }

    const QString& label() const { return m_label; }
    const QString& toolTip() const { return m_toolTip; }
    const SniPixmapList& pixmaps() const { return m_pixmaps; }
    DBusMenuExporter* menuExporter() const { return m_exporter.get(); }

Q_SIGNALS:
    void activated(QPoint position);
    void contextMenuRequested(QPoint position);
    void menuAboutToShow();

    // Relayed to the bus by the adaptor.
    void newIcon();
    void newToolTip();
    void newLabel(const QString& label, const QString& guide);

private:
    friend class StatusNotifierItemAdaptor;

    void announceToolTip();
    void showTitle(bool figuresChanged);
    void pauseEnded();

    Scheduler& m_scheduler;
    QString m_label;
    QString m_toolTip;
    QString m_announcedToolTip;
    std::function<double()> m_now;
    std::optional<double> m_announcedAt;
    // Armed only while a change waits for the pause to end, so a quiet item has no timer.
    std::shared_ptr<Timer> m_toolTipPause;
    SniPixmapList m_pixmaps;
    std::unique_ptr<DBusMenuExporter> m_exporter;
    std::optional<QDBusConnection> m_connection;
    std::optional<TrayTitle> m_title;
    TrayFigures m_figures = TrayFigures::label;
};

// The org.kde.StatusNotifierItem interface of the item.
class StatusNotifierItemAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_CLASSINFO("D-Bus Introspection", ""
        "<interface name=\"org.kde.StatusNotifierItem\">\n"
        "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
        "  <property name=\"IconThemePath\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
        "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
        "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\">\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"balcora::SniPixmapList\"/>\n"
        "  </property>\n"
        "  <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\">\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"balcora::SniPixmapList\"/>\n"
        "  </property>\n"
        "  <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\">\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"balcora::SniPixmapList\"/>\n"
        "  </property>\n"
        "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\">\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName\" value=\"balcora::SniToolTip\"/>\n"
        "  </property>\n"
        "  <property name=\"XAyatanaLabel\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"XAyatanaLabelGuide\" type=\"s\" access=\"read\"/>\n"
        "  <method name=\"Activate\">\n"
        "    <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
        "    <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
        "  </method>\n"
        "  <method name=\"SecondaryActivate\">\n"
        "    <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
        "    <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
        "  </method>\n"
        "  <method name=\"ContextMenu\">\n"
        "    <arg name=\"x\" type=\"i\" direction=\"in\"/>\n"
        "    <arg name=\"y\" type=\"i\" direction=\"in\"/>\n"
        "  </method>\n"
        "  <method name=\"Scroll\">\n"
        "    <arg name=\"delta\" type=\"i\" direction=\"in\"/>\n"
        "    <arg name=\"orientation\" type=\"s\" direction=\"in\"/>\n"
        "  </method>\n"
        "  <signal name=\"NewTitle\"/>\n"
        "  <signal name=\"NewIcon\"/>\n"
        "  <signal name=\"NewAttentionIcon\"/>\n"
        "  <signal name=\"NewOverlayIcon\"/>\n"
        "  <signal name=\"NewToolTip\"/>\n"
        "  <signal name=\"NewStatus\">\n"
        "    <arg name=\"status\" type=\"s\"/>\n"
        "  </signal>\n"
        "  <signal name=\"XAyatanaNewLabel\">\n"
        "    <arg name=\"label\" type=\"s\"/>\n"
        "    <arg name=\"guide\" type=\"s\"/>\n"
        "  </signal>\n"
        "</interface>\n")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyString)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ emptyString)
    Q_PROPERTY(balcora::SniPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyString)
    Q_PROPERTY(balcora::SniPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyString)
    Q_PROPERTY(balcora::SniPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(balcora::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item);

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QString::fromLatin1(StatusNotifierItem::identifier); }
    QString title() const;
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyString() const { return {}; }
    QDBusObjectPath menu() const { return QDBusObjectPath(StatusNotifierItem::menuPath); }
    bool itemIsMenu() const { return false; }
    SniPixmapList iconPixmap() const { return m_item->m_pixmaps; }
    SniPixmapList noPixmaps() const { return {}; }
    SniToolTip toolTip() const;
    QString label() const { return m_item->m_label; }
    QString labelGuide() const;

public Q_SLOTS:
    void Activate(int x, int y);
    void SecondaryActivate(int x, int y);
    void ContextMenu(int x, int y);
    void Scroll(int delta, const QString& orientation);

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* m_item;
};

} // namespace balcora

Q_DECLARE_METATYPE(balcora::SniPixmap)
Q_DECLARE_METATYPE(balcora::SniToolTip)
