#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusAbstractAdaptor>
#include <QDBusVariant>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class QAction;
class QMenu;

namespace balcora {

// The com.canonical.dbusmenu wire types.
struct DBusMenuItem {
    int id = 0;
    QVariantMap properties;
};
using DBusMenuItemList = QList<DBusMenuItem>;

struct DBusMenuItemKeys {
    int id = 0;
    QStringList properties;
};
using DBusMenuItemKeysList = QList<DBusMenuItemKeys>;

struct DBusMenuLayoutItem {
    int id = 0;
    QVariantMap properties;
    QList<DBusMenuLayoutItem> children;
};

struct DBusMenuEvent {
    int id = 0;
    QString eventId;
    QDBusVariant data;
    uint timestamp = 0;
};
using DBusMenuEventList = QList<DBusMenuEvent>;

// A key combination as dbusmenu spells it: [["Control", "q"]].
using DBusMenuShortcut = QList<QStringList>;

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item);
QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event);
const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event);

// Registers the types with QtDBus; safe to call more than once.
void registerDBusMenuTypes();

// Publishes a flat QMenu (plain, checkable and separator entries) on the bus, so a tray host can
// show it natively; a click on an entry triggers its action.
class DBusMenuExporter final : public QObject {
    Q_OBJECT
public:
    static constexpr const char* interfaceName = "com.canonical.dbusmenu";

    DBusMenuExporter(QMenu* menu, QObject* parent = nullptr);
    ~DBusMenuExporter() override;

    // Exports the menu on the connection at the path; false when the path is taken.
    bool registerOn(QDBusConnection connection, const QString& path);

    // The properties of one entry (0 is the root), as sent on the bus.
    QVariantMap properties(int id) const;
    // The tree under the root.
    DBusMenuLayoutItem layout() const;
    // Runs a dbusmenu event ("clicked", "opened" …) for an entry.
    void handleEvent(int id, const QString& eventId);
    // The host is about to show the entry's submenu.
    bool aboutToShow(int id);

    uint revision() const { return m_revision; }

Q_SIGNALS:
    // The host is about to show the menu.
    void aboutToShowMenu();

    // Relayed to the bus by the adaptor.
    void itemsPropertiesUpdated(const balcora::DBusMenuItemList& updated, const balcora::DBusMenuItemKeysList& removed);
    void layoutUpdated(uint revision, int parent);

private:
    void actionChanged(QAction* action);
    int idOf(QAction* action);
    QAction* actionOf(int id) const;

    QPointer<QMenu> m_menu;
    QMap<QAction*, int> m_ids;
    int m_nextID = 1;
    uint m_revision = 1;
    QMap<int, QVariantMap> m_sent;
};

// The D-Bus face of the exporter.
class DBusMenuAdaptor final : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_CLASSINFO("D-Bus Introspection", ""
        "<interface name=\"com.canonical.dbusmenu\">\n"
        "  <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
        "  <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
        "  <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
        "  <method name=\"GetLayout\">\n"
        "    <arg type=\"i\" name=\"parentId\" direction=\"in\"/>\n"
        "    <arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>\n"
        "    <arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>\n"
        "    <arg type=\"u\" name=\"revision\" direction=\"out\"/>\n"
        "    <arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out1\" value=\"balcora::DBusMenuLayoutItem\"/>\n"
        "  </method>\n"
        "  <method name=\"GetGroupProperties\">\n"
        "    <arg type=\"ai\" name=\"ids\" direction=\"in\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.In0\" value=\"QList&lt;int&gt;\"/>\n"
        "    <arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>\n"
        "    <arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"balcora::DBusMenuItemList\"/>\n"
        "  </method>\n"
        "  <method name=\"GetProperty\">\n"
        "    <arg type=\"i\" name=\"id\" direction=\"in\"/>\n"
        "    <arg type=\"s\" name=\"name\" direction=\"in\"/>\n"
        "    <arg type=\"v\" name=\"value\" direction=\"out\"/>\n"
        "  </method>\n"
        "  <method name=\"Event\">\n"
        "    <arg type=\"i\" name=\"id\" direction=\"in\"/>\n"
        "    <arg type=\"s\" name=\"eventId\" direction=\"in\"/>\n"
        "    <arg type=\"v\" name=\"data\" direction=\"in\"/>\n"
        "    <arg type=\"u\" name=\"timestamp\" direction=\"in\"/>\n"
        "  </method>\n"
        "  <method name=\"EventGroup\">\n"
        "    <arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.In0\" value=\"balcora::DBusMenuEventList\"/>\n"
        "    <arg type=\"ai\" name=\"idErrors\" direction=\"out\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QList&lt;int&gt;\"/>\n"
        "  </method>\n"
        "  <method name=\"AboutToShow\">\n"
        "    <arg type=\"i\" name=\"id\" direction=\"in\"/>\n"
        "    <arg type=\"b\" name=\"needUpdate\" direction=\"out\"/>\n"
        "  </method>\n"
        "  <method name=\"AboutToShowGroup\">\n"
        "    <arg type=\"ai\" name=\"ids\" direction=\"in\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.In0\" value=\"QList&lt;int&gt;\"/>\n"
        "    <arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"QList&lt;int&gt;\"/>\n"
        "    <arg type=\"ai\" name=\"idErrors\" direction=\"out\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out1\" value=\"QList&lt;int&gt;\"/>\n"
        "  </method>\n"
        "  <signal name=\"ItemsPropertiesUpdated\">\n"
        "    <arg type=\"a(ia{sv})\" name=\"updatedProps\" direction=\"out\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out0\" value=\"balcora::DBusMenuItemList\"/>\n"
        "    <arg type=\"a(ias)\" name=\"removedProps\" direction=\"out\"/>\n"
        "    <annotation name=\"org.qtproject.QtDBus.QtTypeName.Out1\" value=\"balcora::DBusMenuItemKeysList\"/>\n"
        "  </signal>\n"
        "  <signal name=\"LayoutUpdated\">\n"
        "    <arg type=\"u\" name=\"revision\" direction=\"out\"/>\n"
        "    <arg type=\"i\" name=\"parent\" direction=\"out\"/>\n"
        "  </signal>\n"
        "  <signal name=\"ItemActivationRequested\">\n"
        "    <arg type=\"i\" name=\"id\" direction=\"out\"/>\n"
        "    <arg type=\"u\" name=\"timestamp\" direction=\"out\"/>\n"
        "  </signal>\n"
        "</interface>\n")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)

public:
    explicit DBusMenuAdaptor(DBusMenuExporter* exporter);

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    uint GetLayout(int parentId, int recursionDepth, const QStringList& propertyNames,
                   balcora::DBusMenuLayoutItem& layout);
    balcora::DBusMenuItemList GetGroupProperties(const QList<int>& ids, const QStringList& propertyNames);
    QDBusVariant GetProperty(int id, const QString& name);
    void Event(int id, const QString& eventId, const QDBusVariant& data, uint timestamp);
    QList<int> EventGroup(const balcora::DBusMenuEventList& events);
    bool AboutToShow(int id);
    QList<int> AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors);

Q_SIGNALS:
    void ItemsPropertiesUpdated(const balcora::DBusMenuItemList& updatedProps,
                                const balcora::DBusMenuItemKeysList& removedProps);
    void LayoutUpdated(uint revision, int parent);
    void ItemActivationRequested(int id, uint timestamp);

private:
    DBusMenuExporter* m_exporter;
};

} // namespace balcora

Q_DECLARE_METATYPE(balcora::DBusMenuItem)
Q_DECLARE_METATYPE(balcora::DBusMenuItemKeys)
Q_DECLARE_METATYPE(balcora::DBusMenuLayoutItem)
Q_DECLARE_METATYPE(balcora::DBusMenuEvent)
