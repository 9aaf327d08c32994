#include "platform/linux/tray/StatusNotifierItem.h"

#include "platform/Scheduler.h"
#include "platform/linux/tray/DBusMenuExporter.h"
#include "platform/linux/tray/Texts.h"

#include <QCursor>
#include <QDBusMetaType>
#include <QPointer>
#include <QtEndian>

#include <chrono>
#include <utility>

namespace balcora {

SniPixmap SniPixmap::fromImage(const QImage& image)
{
    const auto argb = image.convertToFormat(QImage::Format_ARGB32);
    SniPixmap pixmap { argb.width(), argb.height(), {} };
    pixmap.bytes.resize(static_cast<qsizetype>(argb.width()) * argb.height() * 4);
    auto* out = reinterpret_cast<uchar*>(pixmap.bytes.data());
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const quint32*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x) {
            qToBigEndian(line[x], out);
            out += 4;
        }
    }
    return pixmap;
}

QDBusArgument& operator<<(QDBusArgument& argument, const SniPixmap& pixmap)
{
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.bytes;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniPixmap& pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.bytes;
    argument.endStructure();
    return argument;
}

QDBusArgument& operator<<(QDBusArgument& argument, const SniToolTip& toolTip)
{
    argument.beginStructure();
    argument << toolTip.iconName << toolTip.pixmaps << toolTip.title << toolTip.description;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, SniToolTip& toolTip)
{
    argument.beginStructure();
    argument >> toolTip.iconName >> toolTip.pixmaps >> toolTip.title >> toolTip.description;
    argument.endStructure();
    return argument;
}

StatusNotifierItem::StatusNotifierItem(
    Scheduler& scheduler, const TrayTitle& initial, std::function<double()> now, QObject* parent)
    : QObject(parent), m_scheduler(scheduler), m_now(std::move(now))
{
    if (!m_now) {
        m_now = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
    }
    static const bool registered = [] {
        qDBusRegisterMetaType<SniPixmap>();
        qDBusRegisterMetaType<SniPixmapList>();
        qDBusRegisterMetaType<SniToolTip>();
        qRegisterMetaType<SniPixmapList>("balcora::SniPixmapList");
        return true;
    }();
    (void)registered;
    new StatusNotifierItemAdaptor(this);
    setTitle(initial);
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_toolTipPause)
        m_toolTipPause->invalidate();
}

bool StatusNotifierItem::registerOn(QDBusConnection connection)
{
    if (!connection.registerObject(QString::fromLatin1(itemPath), this, QDBusConnection::ExportAdaptors))
        return false;
    m_connection = connection;
    if (m_exporter)
        m_exporter->registerOn(connection, QString::fromLatin1(menuPath));
    return true;
}

void StatusNotifierItem::setTitle(const TrayTitle& title)
{
    const auto previous = std::exchange(m_title, title);
    const bool iconChanged = !previous || !previous->icon->sameImages(*title.icon, m_figures);
    showTitle(iconChanged);
}

void StatusNotifierItem::setFigures(TrayFigures figures)
{
    if (figures == m_figures)
        return;
    m_figures = figures;
    showTitle(true);
}

void StatusNotifierItem::showTitle(bool iconChanged)
{
    if (!m_title)
        return;
    if (iconChanged) {
        m_pixmaps.clear();
        for (const auto& image : m_title->icon->images(m_figures))
            m_pixmaps.append(SniPixmap::fromImage(image));
        Q_EMIT newIcon();
    }
    const auto label = m_figures == TrayFigures::label ? m_title->label : QString();
    if (label != m_label) {
        m_label = label;
        Q_EMIT newLabel(m_label, m_label.isEmpty() ? QString() : m_title->labelGuide);
    }
}

void StatusNotifierItem::setToolTip(const QString& text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    // Within the pause the change waits for its end; a host that reads the item meanwhile
    // already gets the new text.
    if (m_toolTipPause && m_toolTipPause->isValid())
        return;
    const double since = m_announcedAt ? m_now() - *m_announcedAt : toolTipInterval;
    if (since >= toolTipInterval) {
        announceToolTip();
        return;
    }
    QPointer<StatusNotifierItem> weak(this);
    m_toolTipPause = m_scheduler.scheduleTimer(toolTipInterval - since, TimerRepeat::once, 0.5, [weak] {
        if (weak)
            weak->pauseEnded();
    });
}

void StatusNotifierItem::settleToolTip()
{
    if (!m_toolTipPause)
        return;
    m_toolTipPause->invalidate();
    pauseEnded();
}

void StatusNotifierItem::pauseEnded()
{
    m_toolTipPause.reset();
    if (m_toolTip != m_announcedToolTip)
        announceToolTip();
}

void StatusNotifierItem::announceToolTip()
{
    m_announcedToolTip = m_toolTip;
    m_announcedAt = m_now();
    Q_EMIT newToolTip();
}

void StatusNotifierItem::setMenu(QMenu* menu)
{
    if (m_connection)
        m_connection->unregisterObject(QString::fromLatin1(menuPath));
    m_exporter = menu ? std::make_unique<DBusMenuExporter>(menu) : nullptr;
    if (!m_exporter)
        return;
    connect(m_exporter.get(), &DBusMenuExporter::aboutToShowMenu, this, &StatusNotifierItem::menuAboutToShow);
    if (m_connection)
        m_exporter->registerOn(*m_connection, QString::fromLatin1(menuPath));
}

StatusNotifierItemAdaptor::StatusNotifierItemAdaptor(StatusNotifierItem* item)
    : QDBusAbstractAdaptor(item), m_item(item)
{
    setAutoRelaySignals(false);
    connect(item, &StatusNotifierItem::newIcon, this, &StatusNotifierItemAdaptor::NewIcon);
    connect(item, &StatusNotifierItem::newToolTip, this, &StatusNotifierItemAdaptor::NewToolTip);
    connect(item, &StatusNotifierItem::newLabel, this, &StatusNotifierItemAdaptor::XAyatanaNewLabel);
}

// The program's name, which never changes; the figures are in the icon, label and tooltip.
QString StatusNotifierItemAdaptor::title() const
{
    return QString::fromUtf8(tray::texts::applicationName.data(),
                             static_cast<qsizetype>(tray::texts::applicationName.size()));
}

SniToolTip StatusNotifierItemAdaptor::toolTip() const { return SniToolTip { {}, {}, m_item->m_toolTip, {} }; }

QString StatusNotifierItemAdaptor::labelGuide() const
{
    return m_item->m_label.isEmpty() || !m_item->m_title ? QString() : m_item->m_title->labelGuide;
}

namespace {

// Hosts that do not know where the click was send (0, 0).
QPoint clickPosition(int x, int y) { return x == 0 && y == 0 ? QCursor::pos() : QPoint(x, y); }

} // namespace

void StatusNotifierItemAdaptor::Activate(int x, int y) { Q_EMIT m_item->activated(clickPosition(x, y)); }

void StatusNotifierItemAdaptor::SecondaryActivate(int x, int y)
{
    Q_EMIT m_item->contextMenuRequested(clickPosition(x, y));
}

void StatusNotifierItemAdaptor::ContextMenu(int x, int y)
{
    Q_EMIT m_item->contextMenuRequested(clickPosition(x, y));
}

void StatusNotifierItemAdaptor::Scroll(int, const QString&) {}

} // namespace balcora
