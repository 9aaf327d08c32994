#pragma once

#include "app/shell/StatusPresentation.h"
#include "platform/linux/tray/TrayFigures.h"
#include "platform/linux/tray/TrayItem.h"

#include <QColor>
#include <QIcon>
#include <QImage>

#include <optional>
#include <utility>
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

// The icon of the presentation in the style.
QImage trayIcon(const StatusPresentation& presentation, TrayFigures figures, int size);

// The tray item's icon for a presentation, drawn at every size when the item asks.
class StatusTrayIcon final : public TrayIcon {
public:
    explicit StatusTrayIcon(StatusPresentation presentation) : m_presentation(std::move(presentation)) {}

    std::vector<QImage> images(TrayFigures figures) const override;
    // The same symbol and tint, and in the figures style the same share too.
    bool sameImages(const TrayIcon& other, TrayFigures figures) const override;

    const StatusPresentation& presentation() const { return m_presentation; }

private:
    StatusPresentation m_presentation;
};

// What the tray item shows for the presentation: its icon, and the title as the label.
TrayTitle trayTitle(const StatusPresentation& presentation);

} // namespace balcora
