#include "platform/linux/tray/DBusMenuExporter.h"

#include <QAction>
#include <QDBusMetaType>
#include <QKeySequence>
#include <QMenu>
#include <QTimer>

namespace balcora {

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuItemKeys& keys)
{
    argument.beginStructure();
    argument << keys.id << keys.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuItemKeys& keys)
{
    argument.beginStructure();
    argument >> keys.id >> keys.properties;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    // The children are variants, each holding a layout item of its own.
    argument.beginArray(QMetaType::fromType<QDBusVariant>());
    for (const auto& child : item.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuLayoutItem& item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    item.children.clear();
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant variant;
        argument >> variant;
        const auto child = variant.variant().value<QDBusArgument>();
        DBusMenuLayoutItem childItem;
        child >> childItem;
        item.children.append(childItem);
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const DBusMenuEvent& event)
{
    argument.beginStructure();
    // QtDBus derives the method's signature from an empty event, whose variant must still be valid.
    const auto data = event.data.variant().isValid() ? event.data : QDBusVariant(QVariant(0));
    argument << event.id << event.eventId << data << event.timestamp;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, DBusMenuEvent& event)
{
    argument.beginStructure();
    argument >> event.id >> event.eventId >> event.data >> event.timestamp;
    argument.endStructure();
    return argument;
}

void registerDBusMenuTypes()
{
    static const bool registered = [] {
        qDBusRegisterMetaType<DBusMenuItem>();
        qDBusRegisterMetaType<DBusMenuItemList>();
        qDBusRegisterMetaType<DBusMenuItemKeys>();
        qDBusRegisterMetaType<DBusMenuItemKeysList>();
        qDBusRegisterMetaType<DBusMenuLayoutItem>();
        qDBusRegisterMetaType<DBusMenuEvent>();
        qDBusRegisterMetaType<DBusMenuEventList>();
        qDBusRegisterMetaType<DBusMenuShortcut>();
        qDBusRegisterMetaType<QList<int>>();
        // The adaptor names the lists by their aliases, which QtDBus looks up by name.
        qRegisterMetaType<DBusMenuItemList>("balcora::DBusMenuItemList");
        qRegisterMetaType<DBusMenuItemKeysList>("balcora::DBusMenuItemKeysList");
        qRegisterMetaType<DBusMenuEventList>("balcora::DBusMenuEventList");
        return true;
    }();
    (void)registered;
}

namespace {

// Qt's key sequence in dbusmenu's spelling: modifiers by name, then the key.
DBusMenuShortcut shortcutOf(const QKeySequence& sequence)
{
    DBusMenuShortcut shortcut;
    for (int i = 0; i < sequence.count(); ++i) {
        const auto combination = sequence[i];
        QStringList keys;
        const auto modifiers = combination.keyboardModifiers();
        if (modifiers & Qt::ControlModifier)
            keys << QStringLiteral("Control");
        if (modifiers & Qt::AltModifier)
            keys << QStringLiteral("Alt");
        if (modifiers & Qt::ShiftModifier)
            keys << QStringLiteral("Shift");
        if (modifiers & Qt::MetaModifier)
            keys << QStringLiteral("Super");
        // Hosts read the key as a GDK key name, which spells punctuation out.
        if (combination.key() == Qt::Key_Comma)
            keys << QStringLiteral("comma");
        else
            keys << QKeySequence(combination.key()).toString(QKeySequence::PortableText);
        shortcut << keys;
    }
    return shortcut;
}

} // namespace

DBusMenuExporter::DBusMenuExporter(QMenu* menu, QObject* parent) : QObject(parent), m_menu(menu)
{
    registerDBusMenuTypes();
    new DBusMenuAdaptor(this);
    for (auto* action : menu->actions()) {
        idOf(action);
        connect(action, &QAction::changed, this, [this, action] { actionChanged(action); });
    }
}

DBusMenuExporter::~DBusMenuExporter() = default;

bool DBusMenuExporter::registerOn(QDBusConnection connection, const QString& path)
{
    return connection.registerObject(path, this, QDBusConnection::ExportAdaptors);
}

int DBusMenuExporter::idOf(QAction* action)
{
    const auto found = m_ids.constFind(action);
    if (found != m_ids.constEnd())
        return *found;
    const int id = m_nextID++;
    m_ids.insert(action, id);
    return id;
}

QAction* DBusMenuExporter::actionOf(int id) const
{
    for (auto it = m_ids.constBegin(); it != m_ids.constEnd(); ++it) {
        if (it.value() == id && m_menu && m_menu->actions().contains(it.key()))
            return it.key();
    }
    return nullptr;
}

QVariantMap DBusMenuExporter::properties(int id) const
{
    QVariantMap properties;
    if (id == 0) {
        properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
        return properties;
    }
    auto* action = actionOf(id);
    if (!action)
        return properties;
    if (action->isSeparator()) {
        properties.insert(QStringLiteral("type"), QStringLiteral("separator"));
        properties.insert(QStringLiteral("visible"), action->isVisible());
        return properties;
    }
    properties.insert(QStringLiteral("label"), action->text());
    properties.insert(QStringLiteral("enabled"), action->isEnabled());
    properties.insert(QStringLiteral("visible"), action->isVisible());
    if (action->isCheckable()) {
        properties.insert(QStringLiteral("toggle-type"), QStringLiteral("checkmark"));
        properties.insert(QStringLiteral("toggle-state"), action->isChecked() ? 1 : 0);
    }
    if (!action->shortcut().isEmpty())
        properties.insert(QStringLiteral("shortcut"), QVariant::fromValue(shortcutOf(action->shortcut())));
    return properties;
}

DBusMenuLayoutItem DBusMenuExporter::layout() const
{
    DBusMenuLayoutItem root { 0, properties(0), {} };
    if (!m_menu)
        return root;
    for (auto* action : m_menu->actions()) {
        const int id = m_ids.value(action, -1);
        if (id > 0)
            root.children.append(DBusMenuLayoutItem { id, properties(id), {} });
    }
    return root;
}

void DBusMenuExporter::actionChanged(QAction* action)
{
    const int id = m_ids.value(action, -1);
    if (id <= 0)
        return;
    auto current = properties(id);
    if (m_sent.value(id) == current)
        return;
    m_sent.insert(id, current);
    Q_EMIT itemsPropertiesUpdated({ DBusMenuItem { id, std::move(current) } }, {});
}

void DBusMenuExporter::handleEvent(int id, const QString& eventId)
{
    if (eventId == QLatin1String("opened") && id == 0) {
        Q_EMIT aboutToShowMenu();
        return;
    }
    if (eventId != QLatin1String("clicked"))
        return;
    // Later, so the host gets its reply before the action (quitting, say) runs.
    if (auto* action = actionOf(id); action && action->isEnabled())
        QTimer::singleShot(0, action, [action] { action->trigger(); });
}

bool DBusMenuExporter::aboutToShow(int id)
{
    if (id == 0)
        Q_EMIT aboutToShowMenu();
    return false;
}

DBusMenuAdaptor::DBusMenuAdaptor(DBusMenuExporter* exporter) : QDBusAbstractAdaptor(exporter), m_exporter(exporter)
{
    setAutoRelaySignals(false);
    connect(exporter, &DBusMenuExporter::itemsPropertiesUpdated, this, &DBusMenuAdaptor::ItemsPropertiesUpdated);
    connect(exporter, &DBusMenuExporter::layoutUpdated, this, &DBusMenuAdaptor::LayoutUpdated);
}

uint DBusMenuAdaptor::GetLayout(int parentId, int recursionDepth, const QStringList&, DBusMenuLayoutItem& layout)
{
    if (parentId == 0) {
        layout = m_exporter->layout();
        if (recursionDepth == 0)
            layout.children.clear();
    } else {
        layout = DBusMenuLayoutItem { parentId, m_exporter->properties(parentId), {} };
    }
    return m_exporter->revision();
}

DBusMenuItemList DBusMenuAdaptor::GetGroupProperties(const QList<int>& ids, const QStringList&)
{
    DBusMenuItemList items;
    for (const int id : ids)
        items.append(DBusMenuItem { id, m_exporter->properties(id) });
    return items;
}

QDBusVariant DBusMenuAdaptor::GetProperty(int id, const QString& name)
{
    return QDBusVariant(m_exporter->properties(id).value(name));
}

void DBusMenuAdaptor::Event(int id, const QString& eventId, const QDBusVariant&, uint)
{
    m_exporter->handleEvent(id, eventId);
}

QList<int> DBusMenuAdaptor::EventGroup(const DBusMenuEventList& events)
{
    for (const auto& event : events)
        m_exporter->handleEvent(event.id, event.eventId);
    return {};
}

bool DBusMenuAdaptor::AboutToShow(int id) { return m_exporter->aboutToShow(id); }

QList<int> DBusMenuAdaptor::AboutToShowGroup(const QList<int>& ids, QList<int>& idErrors)
{
    idErrors.clear();
    for (const int id : ids)
        m_exporter->aboutToShow(id);
    return {};
}

} // namespace balcora
