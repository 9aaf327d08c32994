#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QDBusConnection;

namespace balcora {

// An output as the compositor reports it: all of it, and the part its panels leave to windows.
struct OutputArea {
    QRect geometry;
    QRect workArea;
};

// The panel's window while it is shown. A Wayland client cannot place its own window; the
// compositor's side (our KWin script, our GNOME Shell extension, sway's IPC) asks where it goes.
struct PanelWindow {
    QString title;               // with our pid, how the compositor's side knows the window
    QSize size;
    std::optional<QRect> anchor; // the tray item, in the compositor's coordinates; none if unknown
    // The popover's own rule: its top left corner for the anchor on such a screen.
    std::function<QPoint(const QRect& anchor, const QRect& screen, const QRect& workArea)> position;
};

// Where the window goes: by the anchor on the output that holds it; with no anchor, or one on no
// output, at the top right of the work area of the output with the pointer (else the first).
std::optional<QPoint> panelPosition(const PanelWindow& window, const std::vector<OutputArea>& outputs,
                                    std::optional<QPoint> pointer);

class GnomeShellPanelPlacer;
class SwayPanelPlacer;

// The program's one panel window, for the compositors' channels. The program makes one; the
// KWin source finds it through active(). Main thread only.
class PanelPlacement {
public:
    PanelPlacement();
    ~PanelPlacement();
    static PanelPlacement* active();
    PanelPlacement(const PanelPlacement&) = delete;
    PanelPlacement& operator=(const PanelPlacement&) = delete;

    // Opens the channels the program drives itself: sway's IPC when $SWAYSOCK names a socket
    // that answers, else our GNOME Shell extension on the bus, when it is there at each opening.
    // KWin's script asks through the KWin source instead.
    void connectCompositor();
    void connectCompositor(const QDBusConnection& bus);

    // Before the window is shown, and after it is hidden.
    void willShow(PanelWindow window);
    void didHide();

    // The shown panel window, if the window of that process and title is it.
    const PanelWindow* shownWindow(long long pid, const QString& title) const;
    const std::optional<PanelWindow>& shown() const { return m_window; }
    bool drivesSway() const { return m_sway != nullptr; }

private:
    std::optional<PanelWindow> m_window;
    std::unique_ptr<SwayPanelPlacer> m_sway;
    std::unique_ptr<GnomeShellPanelPlacer> m_gnomeShell;
};

} // namespace balcora
