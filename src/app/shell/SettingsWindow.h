#pragma once

#include <QMainWindow>

class QMenu;
class QToolButton;

namespace balcora {

// The settings window: titled, closable and minimisable, a 564 × 454 content area. Its menu opens
// from a small menu button in the top right corner, where Linux programs keep theirs, and its
// entries' shortcuts work whenever the window is active. Closing only hides it, so it keeps its
// state for the next opening.
class SettingsWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int contentWidth = 564;
    static constexpr int contentHeight = 454;
    static constexpr int menuButtonSide = 24;
    static constexpr int menuButtonMargin = 6;

    // Takes the content and the menu.
    SettingsWindow(QWidget* content, QMenu* menu, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Shows the window in front, restoring it from the taskbar when minimised.
    void bringToFront();

    QMenu* menu() const { return m_menu; }
    QToolButton* menuButton() const { return m_menuButton; }

Q_SIGNALS:
    void willClose();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    QMenu* m_menu;
    QToolButton* m_menuButton;
};

} // namespace balcora
