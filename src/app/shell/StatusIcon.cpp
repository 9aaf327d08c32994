#include "app/shell/StatusIcon.h"

#include "views/Palette.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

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

namespace {

// The arrow on the 24-unit grid, pointing up.
QPainterPath arrowPath()
{
    QPainterPath arrow;
    arrow.moveTo(12, 2.5);
    arrow.lineTo(20.5, 11.5);
    arrow.lineTo(14.25, 11.5);
    arrow.lineTo(14.25, 21.5);
    arrow.lineTo(9.75, 21.5);
    arrow.lineTo(9.75, 11.5);
    arrow.lineTo(3.5, 11.5);
    arrow.closeSubpath();
    return arrow;
}

// The symbol on the 24-unit grid.
QPainterPath symbolPath(StatusSymbol symbol)
{
    if (symbol == StatusSymbol::paused) {
        QPainterPath bars;
        bars.addRoundedRect(QRectF(6.5, 4, 4, 16), 1, 1);
        bars.addRoundedRect(QRectF(13.5, 4, 4, 16), 1, 1);
        return bars;
    }
    auto arrow = arrowPath();
    if (symbol == StatusSymbol::down)
        arrow = QTransform(1, 0, 0, -1, 0, 24).map(arrow);
    return arrow;
}

// The digits as outlines, so that every size is drawn from the same shapes.
QPainterPath digitsPath(const QString& text)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, text);
    return path;
}

} // namespace

QColor figuresInk(StatusTint tint)
{
    const auto fill = tintColor(tint);
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrastRatio(fill, black) >= contrastRatio(fill, white) ? black : white;
}

QImage statusFiguresIcon(StatusTint tint, std::optional<int> share, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);

    const double margin = size >= 22 ? 1 : 0;
    const QRectF badge(margin, margin, size - 2 * margin, size - 2 * margin);
    painter.setBrush(tintColor(tint));
    painter.drawRoundedRect(badge, size * 0.18, size * 0.18);
    painter.setBrush(figuresInk(tint));

    const double inset = std::max(1.0, std::round(size * 0.08));
    const QRectF content = badge.adjusted(inset, inset, -inset, -inset);
    if (!share) {
        // The dash of "—/—": a bar across the middle.
        const double thickness = std::max(2.0, std::round(size * 0.12));
        const double width = content.width() * 0.6;
        painter.drawRect(QRectF(std::round(content.center().x() - width / 2),
                                std::round(content.center().y() - thickness / 2), std::round(width), thickness));
        return image;
    }

    const auto text = QString::number(std::clamp(*share, 0, 100));
    const auto path = digitsPath(text);
    // Placed by zeros of the same count, so each digit keeps its place whatever the share.
    const auto bounds = digitsPath(QString(text.size(), QLatin1Char('0'))).boundingRect();
    // Digits as tall as about 62% of the badge, on whole pixels; three digits are narrowed
    // rather than shrunk, so they keep their height.
    const double height = std::round(std::min(content.height(), badge.height() * 0.62));
    const double scaleY = height / bounds.height();
    const double scaleX = std::min(scaleY, content.width() / bounds.width());
    const double top = std::round(content.center().y() - height / 2);
    const double left = content.center().x() - bounds.width() * scaleX / 2;
    QTransform place;
    place.translate(left, top);
    place.scale(scaleX, scaleY);
    place.translate(-bounds.left(), -bounds.top());
    painter.drawPath(place.map(path));
    return image;
}

QImage trayIcon(const StatusPresentation& presentation, TrayFigures figures, int size)
{
    if (figures == TrayFigures::icon)
        return statusFiguresIcon(presentation.tint, presentation.share, size);
    return statusIcon(presentation.symbol, presentation.tint, size);
}

std::vector<QImage> StatusTrayIcon::images(TrayFigures figures) const
{
    std::vector<QImage> images;
    for (const int size : statusIconSizes())
        images.push_back(trayIcon(m_presentation, figures, size));
    return images;
}

bool StatusTrayIcon::sameImages(const TrayIcon& other, TrayFigures figures) const
{
    const auto* status = dynamic_cast<const StatusTrayIcon*>(&other);
    if (!status)
        return false;
    const auto& theirs = status->m_presentation;
    if (theirs.symbol != m_presentation.symbol || theirs.tint != m_presentation.tint)
        return false;
    return figures != TrayFigures::icon || theirs.share == m_presentation.share;
}

TrayTitle trayTitle(const StatusPresentation& presentation)
{
    return TrayTitle {
        .label = QString::fromStdString(presentation.title()),
        .labelGuide = QString::fromStdString(titleGuide()),
        .icon = std::make_shared<StatusTrayIcon>(presentation),
    };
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

    painter.drawPath(symbolPath(symbol));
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
