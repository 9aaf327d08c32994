#pragma once

#include "platform/linux/tray/TrayFigures.h"

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace balcora {

// The item's icon as its owner draws it: the tray knows no shapes or colours, only that the
// icon comes in two styles (TrayFigures).
class TrayIcon {
public:
    virtual ~TrayIcon() = default;

    // The icon in the style, at every size tray hosts pick from.
    virtual std::vector<QImage> images(TrayFigures figures) const = 0;

    // Whether the other icon draws the same images in the style, so no host needs telling.
    virtual bool sameImages(const TrayIcon& other, TrayFigures figures) const = 0;
};

// What the item shows.
struct TrayTitle {
    QString label;      // beside the icon, for hosts that draw labels: "↑ 75/25"
    QString labelGuide; // as wide as every label the item can show, for hosts that reserve room
    std::shared_ptr<const TrayIcon> icon; // never null
};

// The program's item in the desktop's tray, whichever protocol carries it.
class TrayItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Puts the item into the tray now, or as soon as a tray host appears.
    virtual void show() = 0;

    // Shows the icon and the label of the title.
    virtual void setTitle(const TrayTitle& title) = 0;

    // Sets the tooltip, which is also the item's accessible name.
    virtual void setToolTip(const QString& text) = 0;

    // Nothing is being counted, so the figures stay as they are: a tooltip change the item holds
    // back goes out now, rather than from a timer that would wake the idle program.
    virtual void settleToolTip() {}

    // The menu offered on a right click; the item does not own it.
    virtual void setMenu(QMenu* menu) = 0;

    // Where the item was last seen on screen, in global coordinates, if known.
    virtual std::optional<QRect> geometry() const = 0;

Q_SIGNALS:
    // A left click, at the global position of the click.
    void activated(QPoint position);
    // A right click that asks the program to show its menu itself.
    void contextMenuRequested(QPoint position);
    // The tray host is about to show the exported menu.
    void menuAboutToShow();
};

} // namespace balcora
