#include "app/shell/SettingsWindow.h"

#include "app/shell/Texts.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>

namespace balcora {

namespace {

QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// Three short bars, the usual sign of a menu, in the window's text colour.
QIcon menuIcon(const QColor& colour, double ratio)
{
    const int side = 16;
    QPixmap pixmap(int(side * ratio), int(side * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    for (const double y : { 3.5, 7.25, 11.0 })
        painter.fillRect(QRectF(2.5, y, 11, 1.5), colour);
    return QIcon(pixmap);
}

} // namespace

SettingsWindow::SettingsWindow(QWidget* content, QMenu* menu, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint),
      m_menu(menu), m_menuButton(new QToolButton(this))
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(text(shell::texts::settingsTitle));
    content->setFixedSize(contentWidth, contentHeight);
    setCentralWidget(content);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();

    m_menu->setParent(this, m_menu->windowFlags());
    // The entries' shortcuts belong to the window, whether the menu is open or not.
    addActions(m_menu->actions());
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    m_menuButton->setMenu(m_menu);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setAutoRaise(true);
    m_menuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    m_menuButton->setIcon(menuIcon(palette().color(QPalette::WindowText), devicePixelRatioF()));
    m_menuButton->setToolTip(m_menu->title());
    m_menuButton->setAccessibleName(m_menu->title());
    m_menuButton->setFocusPolicy(Qt::TabFocus);
    m_menuButton->setGeometry(contentWidth - menuButtonSide - menuButtonMargin, 2, menuButtonSide, menuButtonSide);
    m_menuButton->raise();

    if (auto* screen = QGuiApplication::primaryScreen()) {
        auto frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

SettingsWindow::~SettingsWindow() = default;

void SettingsWindow::bringToFront()
{
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void SettingsWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT willClose();
}

} // namespace balcora
