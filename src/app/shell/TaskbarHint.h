#pragma once

class QWidget;

namespace balcora {

// Asks the window manager to leave the window out of taskbars and pagers (EWMH skip-taskbar and
// skip-pager); Qt has no flag for it. Call before the window is shown. Does nothing off X11.
void keepOutOfTaskbar(QWidget& window);

} // namespace balcora
