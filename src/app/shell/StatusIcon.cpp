#include "app/shell/StatusIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace balcora {

QColor tintColor(StatusTint tint)
{
    switch (tint) {
    case StatusTint::green:
        return QColor::fromRgbF(0.25f, 0.76f, 0.29f, 1.0f);
    case StatusTint::red:
        return QColor::fromRgbF(0.82f, 0.14f, 0.23f, 1.0f);
    case StatusTint::secondary:
        break;
    }
    return QColor(142, 142, 147);
}

const std::vector<int>& statusIconSizes()
{
    static const std::vector<int> sizes { 16, 22, 24, 32, 48, 64 };
    return sizes;
}

QImage statusIcon(StatusSymbol symbol, StatusTint tint, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tintColor(tint));
    // Drawn on a 24-unit grid, so every size shows the same shape.
    painter.scale(size / 24.0, size / 24.0);

    if (symbol == StatusSymbol::paused) {
        painter.drawRoundedRect(QRectF(6.5, 4, 4, 16), 1, 1);
        painter.drawRoundedRect(QRectF(13.5, 4, 4, 16), 1, 1);
        return image;
    }

    QPainterPath arrow;
    arrow.moveTo(12, 2.5);
    arrow.lineTo(20.5, 11.5);
    arrow.lineTo(14.25, 11.5);
    arrow.lineTo(14.25, 21.5);
    arrow.lineTo(9.75, 21.5);
    arrow.lineTo(9.75, 11.5);
    arrow.lineTo(3.5, 11.5);
    arrow.closeSubpath();
    if (symbol == StatusSymbol::down) {
        painter.translate(0, 24);
        painter.scale(1, -1);
    }
    painter.drawPath(arrow);
    return image;
}

QIcon statusIconSet(StatusSymbol symbol, StatusTint tint)
{
    QIcon icon;
    for (const int size : statusIconSizes())
        icon.addPixmap(QPixmap::fromImage(statusIcon(symbol, tint, size)));
    return icon;
}

} // namespace balcora
