#pragma once

#include <QMainWindow>

class QMenuBar;

namespace balcora {

// The settings window: titled, closable and minimisable, a 564 × 454 content area under its own
// menu bar. Closing only hides it, so it keeps its state for the next opening.
class SettingsWindow final : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int contentWidth = 564;
    static constexpr int contentHeight = 454;

    // Takes the content and the menu bar.
    SettingsWindow(QWidget* content, QMenuBar* menuBar, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Shows the window in front, restoring it from the taskbar when minimised.
    void bringToFront();

Q_SIGNALS:
    void willClose();

protected:
    void closeEvent(QCloseEvent* event) override;
};

} // namespace balcora
