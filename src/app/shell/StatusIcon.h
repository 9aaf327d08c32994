#pragma once

#include "app/shell/StatusPresentation.h"

#include <QColor>
#include <QIcon>
#include <QImage>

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

} // namespace balcora
