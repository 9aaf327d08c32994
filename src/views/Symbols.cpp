#include "views/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace balcora {

namespace {

// Symbols sit in a square a little taller than the font's cap height, like text beside them.
constexpr double symbolScale = 1.05;

QPen strokePen(const QColor& color, double side)
{
    QPen pen(color, std::max(1.0, side * 0.09));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

void drawRoundedSquare(QPainter& painter, const QRectF& box, const QColor& color)
{
    const double inset = std::max(0.5, box.width() * 0.06);
    painter.setPen(strokePen(color, box.width()));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), box.width() * 0.18, box.width() * 0.18);
}

QPainterPath gearPath(const QRectF& box)
{
    const auto centre = box.center();
    const double outer = box.width() * 0.5;
    const double inner = outer * 0.74;
    constexpr int teeth = 8;
    QPainterPath path;
    for (int i = 0; i < teeth * 2; ++i) {
        // Each tooth is a flat top between two slanted flanks.
        const double step = std::numbers::pi / teeth;
        const double from = i * step - step * 0.5;
        const double radius = i % 2 == 0 ? outer : inner;
        const double a = from + step * 0.12;
        const double b = from + step * 0.88;
        const QPointF p1(centre.x() + radius * std::cos(a), centre.y() + radius * std::sin(a));
        const QPointF p2(centre.x() + radius * std::cos(b), centre.y() + radius * std::sin(b));
        if (i == 0)
            path.moveTo(p1);
        else
            path.lineTo(p1);
        path.lineTo(p2);
    }
    path.closeSubpath();
    return path;
}

} // namespace

void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& color, double fontSize)
{
    const double side = fontSize * symbolScale;
    const QRectF box(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPen pen = strokePen(color, side);

    switch (symbol) {
    case Symbol::play: {
        const QRectF r = box.adjusted(side * 0.18, side * 0.08, -side * 0.12, -side * 0.08);
        QPainterPath path;
        path.moveTo(r.topLeft());
        path.lineTo(r.right(), r.center().y());
        path.lineTo(r.bottomLeft());
        path.closeSubpath();
        painter.setPen(QPen(color, side * 0.06, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(color);
        painter.drawPath(path);
        break;
    }
    case Symbol::pause: {
        const double barWidth = side * 0.24;
        const double gap = side * 0.2;
        const double height = side * 0.84;
        const double top = box.center().y() - height / 2;
        const double left = box.center().x() - gap / 2 - barWidth;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(left, top, barWidth, height), barWidth * 0.25, barWidth * 0.25);
        painter.drawRoundedRect(QRectF(left + barWidth + gap, top, barWidth, height), barWidth * 0.25, barWidth * 0.25);
        break;
    }
    case Symbol::xmarkSquare: {
        drawRoundedSquare(painter, box, color);
        const QRectF x = box.adjusted(side * 0.32, side * 0.32, -side * 0.32, -side * 0.32);
        painter.setPen(pen);
        painter.drawLine(x.topLeft(), x.bottomRight());
        painter.drawLine(x.topRight(), x.bottomLeft());
        break;
    }
    case Symbol::plusSquare: {
        drawRoundedSquare(painter, box, color);
        const QRectF p = box.adjusted(side * 0.28, side * 0.28, -side * 0.28, -side * 0.28);
        painter.setPen(pen);
        painter.drawLine(QPointF(p.center().x(), p.top()), QPointF(p.center().x(), p.bottom()));
        painter.drawLine(QPointF(p.left(), p.center().y()), QPointF(p.right(), p.center().y()));
        break;
    }
    case Symbol::eyeSlash: {
        const QRectF eye(box.left(), box.center().y() - side * 0.32, side, side * 0.64);
        QPainterPath outline;
        outline.moveTo(eye.left(), eye.center().y());
        outline.quadTo(eye.center().x(), eye.top() - side * 0.3, eye.right(), eye.center().y());
        outline.quadTo(eye.center().x(), eye.bottom() + side * 0.3, eye.left(), eye.center().y());
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(outline);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(eye.center(), side * 0.14, side * 0.14);
        painter.setPen(pen);
        painter.drawLine(QPointF(box.left() + side * 0.12, box.top() + side * 0.08),
                         QPointF(box.right() - side * 0.12, box.bottom() - side * 0.08));
        break;
    }
    case Symbol::squareGrid3x3: {
        const double cell = side / 3.0;
        const double gap = std::max(1.0, side * 0.1);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (int row = 0; row < 3; ++row) {
            for (int column = 0; column < 3; ++column) {
                const QRectF r(box.left() + column * cell + gap / 2, box.top() + row * cell + gap / 2, cell - gap,
                               cell - gap);
                painter.drawRoundedRect(r, r.width() * 0.2, r.width() * 0.2);
            }
        }
        break;
    }
    case Symbol::checkmark: {
        QPainterPath path;
        path.moveTo(box.left() + side * 0.12, box.top() + side * 0.55);
        path.lineTo(box.left() + side * 0.4, box.top() + side * 0.82);
        path.lineTo(box.right() - side * 0.1, box.top() + side * 0.18);
        painter.setPen(QPen(color, std::max(1.2, side * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        break;
    }
    case Symbol::gearshape: {
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(gearPath(box.adjusted(side * 0.04, side * 0.04, -side * 0.04, -side * 0.04)));
        painter.drawEllipse(box.center(), side * 0.16, side * 0.16);
        break;
    }
    case Symbol::tag: {
        const QRectF t = box.adjusted(side * 0.08, side * 0.08, -side * 0.08, -side * 0.08);
        QPainterPath path;
        path.moveTo(t.left(), t.top() + t.height() * 0.08);
        path.lineTo(t.left(), t.top() + t.height() * 0.46);
        path.lineTo(t.left() + t.width() * 0.54, t.bottom());
        path.lineTo(t.right(), t.top() + t.height() * 0.54);
        path.lineTo(t.left() + t.width() * 0.46, t.top());
        path.lineTo(t.left() + t.width() * 0.08, t.top());
        path.closeSubpath();
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(t.left() + t.width() * 0.26, t.top() + t.height() * 0.26), side * 0.08, side * 0.08);
        break;
    }
    }
    painter.restore();
}

QIcon symbolIcon(Symbol symbol, const QColor& color, int size)
{
    QIcon icon;
    for (const int scale : { 1, 2 }) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        drawSymbol(painter, symbol, QRectF(0, 0, size, size), color, size * 0.85);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace balcora
