// Tells balcora which window is active. balcora loads this script through KWin's scripting
// interface at start and unloads it at exit; it works with KWin 5.27 (clients) and 6 (windows).
const service = "com.corvanth.balcora.KWinFocus";
const path = "/com/corvanth/balcora/KWinFocus";
const iface = "com.corvanth.balcora.KWinFocus";

let current = null;

function text(value) {
    return value === undefined || value === null ? "" : String(value);
}

// Surfaces of the shell itself: desktop, panels, notifications, on-screen displays, the lock screen.
function isShellSurface(window) {
    return !!(window.specialWindow || window.desktopWindow || window.dock || window.notification
              || window.criticalNotification || window.onScreenDisplay || window.appletPopup
              || window.splash || window.lockScreen);
}

function report(window) {
    if (!window) {
        callDBus(service, path, iface, "Deactivated");
        return;
    }
    callDBus(service, path, iface, "Activated", text(window.desktopFileName), text(window.resourceClass),
             text(window.resourceName), Number(window.pid) || 0, text(window.caption), isShellSurface(window));
}

function captionChanged() {
    if (current)
        report(current);
}

function activated(window) {
    try {
        if (current && current.captionChanged)
            current.captionChanged.disconnect(captionChanged);
    } catch (error) {
        // The window is gone already, and its connections with it.
    }
    current = window || null;
    if (current && current.captionChanged)
        current.captionChanged.connect(captionChanged);
    report(current);
}

if (workspace.windowActivated) {
    workspace.windowActivated.connect(activated);
    activated(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(activated);
    activated(workspace.activeClient);
}
