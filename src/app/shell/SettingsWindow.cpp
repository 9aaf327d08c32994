#include "app/shell/SettingsWindow.h"

#include "app/shell/Texts.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QMenuBar>
#include <QScreen>

namespace balcora {

SettingsWindow::SettingsWindow(QWidget* content, QMenuBar* menuBar, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint)
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(QString::fromUtf8(shell::texts::settingsTitle.data(),
                                     static_cast<qsizetype>(shell::texts::settingsTitle.size())));
    setMenuBar(menuBar);
    content->setFixedSize(contentWidth, contentHeight);
    setCentralWidget(content);
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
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
