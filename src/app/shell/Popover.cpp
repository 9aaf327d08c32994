#include "app/shell/Popover.h"

#include "app/shell/TaskbarHint.h"
#include "app/shell/Texts.h"
#include "views/KeyboardNavigation.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace balcora {

QPoint popoverPosition(const QRect& anchor, const QRect& screen, const QRect& available, QSize size)
{
    const QRect area = available.isValid() ? available : screen;
    int x = anchor.center().x() - size.width() / 2;
    x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));

    int y = 0;
    if (anchor.center().y() <= screen.center().y())
        y = std::max(anchor.bottom() + 1, area.top()) + Popover::gap;
    else
        y = std::min(anchor.top(), area.bottom() + 1) - size.height() - Popover::gap;
    y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return { x, y };
}

Popover::Popover(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("popover"));
    const auto name = QString::fromUtf8(shell::texts::applicationName.data(),
                                        static_cast<qsizetype>(shell::texts::applicationName.size()));
    setAccessibleName(name);
    // How the desktop's side of the program (KWin script, shell extension, sway's IPC) knows the window.
    setWindowTitle(name);
    setFixedSize(contentWidth, contentHeight);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    // The popover itself takes the keyboard, so no control of the panel holds the focus.
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

Popover::~Popover() = default;

void Popover::open(const QRect& anchor) { open(anchor, true); }

void Popover::setPlacementHook(std::function<void(const std::optional<Placement>&)> hook)
{
    m_placementHook = std::move(hook);
}

void Popover::open(const QRect& anchor, bool anchored)
{
    auto* screen = QGuiApplication::screenAt(anchor.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen)
        move(popoverPosition(anchor, screen->geometry(), screen->availableGeometry(), size()));
    keepOutOfTaskbar(*this);
    if (m_placementHook)
        m_placementHook(Placement { windowTitle(), size(), anchored ? std::optional<QRect>(anchor) : std::nullopt });
    show();
    raise();
    activateWindow();
    clearFocusWidget();
}

void Popover::setContent(QWidget* content)
{
    clearContent();
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void Popover::clearContent()
{
    // Later, since a control of the content may be what closed the popover.
    if (m_content) {
        layout()->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = nullptr;
}

void Popover::clearFocusWidget()
{
    if (auto* focused = focusWidget(); focused && focused != this)
        focused->clearFocus();
    setFocus(Qt::OtherFocusReason);
}

void Popover::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    clearFocusWidget();
    Q_EMIT didShow();
}

void Popover::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_placementHook)
        m_placementHook(std::nullopt);
    // The window manager iconifying it is not a close.
    if (!event->spontaneous())
        Q_EMIT didClose();
}

// Tab goes round the panel's buttons in reading order, starting from none.
bool Popover::focusNextPrevChild(bool next)
{
    return moveKeyboardFocus(*this, next ? FocusMove::next : FocusMove::previous);
}

void Popover::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    // With nothing focused yet, an arrow key brings the focus in as Tab does.
    const struct {
        int key;
        FocusMove move;
    } arrows[] = { { Qt::Key_Down, FocusMove::down }, { Qt::Key_Right, FocusMove::right },
                   { Qt::Key_Up, FocusMove::up }, { Qt::Key_Left, FocusMove::left } };
    for (const auto& arrow : arrows) {
        if (event->key() == arrow.key && moveKeyboardFocus(*this, arrow.move))
            return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace balcora
