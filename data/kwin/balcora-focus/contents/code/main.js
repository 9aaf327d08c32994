// Tells balcora which window is active, and places balcora's panel by its tray item. balcora
// loads this script through KWin's scripting interface at start and unloads it at exit; it works
// with KWin 5.27 (clients) and 6 (windows).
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

// The panel's title; balcora answers only for a window of its own process with it.
const panelTitle = "balcora";

// Each output as eight numbers: its rectangle, then its work area (without the panels).
function outputAreas() {
    const outputs = workspace.screens ? workspace.screens : [...Array(workspace.numScreens).keys()];
    const numbers = [];
    for (const output of outputs) {
        for (const area of [KWin.ScreenArea, KWin.PlacementArea]) {
            const rect = workspace.clientArea(area, output, workspace.currentDesktop);
            numbers.push(Math.round(rect.x), Math.round(rect.y), Math.round(rect.width), Math.round(rect.height));
        }
    }
    return numbers;
}

function activate(window) {
    if (workspace.windowActivated)
        workspace.activeWindow = window;
    else
        workspace.activeClient = window;
}

function placePanel(window) {
    if (!window || text(window.caption) !== panelTitle || !(Number(window.pid) > 0))
        return;
    const cursor = workspace.cursorPos;
    callDBus(service, path, iface, "PanelPlacement", Number(window.pid), text(window.caption), outputAreas(),
             Math.round(cursor.x), Math.round(cursor.y), function (ours, x, y) {
        if (!ours)
            return;
        try {
            window.keepAbove = true;
            window.skipTaskbar = true;
            window.skipPager = true;
            window.skipSwitcher = true;
            window.noBorder = true;
            const frame = window.frameGeometry;
            window.frameGeometry = { x: x, y: y, width: frame.width, height: frame.height };
            activate(window);
        } catch (error) {
            // Closed before the answer came.
        }
    });
}

if (workspace.windowAdded)
    workspace.windowAdded.connect(placePanel);
else
    workspace.clientAdded.connect(placePanel);
// The panel may be up before the script runs: at the first start it shows the setup at once.
for (const window of workspace.windowList ? workspace.windowList() : workspace.clientList())
    placePanel(window);

if (workspace.windowActivated) {
    workspace.windowActivated.connect(activated);
    activated(workspace.activeWindow);
} else {
    workspace.clientActivated.connect(activated);
    activated(workspace.activeClient);
}
