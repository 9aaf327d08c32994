#pragma once

#include "app/shell/StatusPresentation.h"
#include "app/shell/TrayFigures.h"

#include <QColor>
#include <QIcon>
#include <QImage>

#include <optional>
#include <vector>

namespace balcora {

// The colour of a tint; the secondary grey reads on light and dark panels alike.
QColor tintColor(StatusTint tint);

// The tray icon: the arrow (or the pause bars) in its colour on a transparent square.
QImage statusIcon(StatusSymbol symbol, StatusTint tint, int size);

// The sizes tray hosts pick from.
const std::vector<int>& statusIconSizes();

// Every size of the icon in one QIcon.
QIcon statusIconSet(StatusSymbol symbol, StatusTint tint);

// The digits' colour on a tint: black or white, whichever contrasts more (at least 4:1 for
// every tint), so the figures read the same on light and dark panels.
QColor figuresInk(StatusTint tint);

// The icon that carries the figures: a badge in the arrow's tint with the production share in
// digits ("—" without data). Every size has the same layout, since some hosts scale the largest
// pixmap down rather than take the size they show.
QImage statusFiguresIcon(StatusTint tint, std::optional<int> share, int size);

// The icon of the presentation in the style, at one size or at every size.
QImage trayIcon(const StatusPresentation& presentation, TrayFigures figures, int size);
QIcon trayIconSet(const StatusPresentation& presentation, TrayFigures figures);

} // namespace balcora
