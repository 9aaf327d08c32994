#include "views/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QToolTip>
#include <QHash>
#include <QStaticText>
#include <QPainter>
#include <QPalette>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace balcora {

namespace {

QColor grey(double g) { return QColor::fromRgbF(static_cast<float>(g), static_cast<float>(g), static_cast<float>(g), 1.0f); }

} // namespace

ColorScheme colorSchemeOf(const QWidget& widget)
{
    const auto& palette = widget.palette();
    return palette.color(QPalette::WindowText).lightnessF() > palette.color(QPalette::Window).lightnessF()
        ? ColorScheme::dark
        : ColorScheme::light;
}

Palette::Palette(ColorScheme scheme)
{
    const bool dark = scheme == ColorScheme::dark;
    background = grey(dark ? 0.063 : 0.98);
    foreground = grey(dark ? 0.9 : 0.12);
    // Grey 0.43 on the dark background was 3.7:1 and 0.53 on the light one 3.4:1, too faint for
    // text; these are 4.8:1 and 4.6:1.
    muted = grey(dark ? 0.5 : 0.45);
    mutedGraphic = grey(dark ? 0.43 : 0.53);
    // Grey 0.125 on 0.063 was 1.2:1, a hairline hardly anyone saw; 0.38 is 3.1:1.
    rule = grey(dark ? 0.38 : 0.89);
    empty = grey(dark ? 0.125 : 0.89);
    // At 60% on the dark background it was 2.2:1; in full it is 3.7:1.
    unselectedArrow = withOpacity(mutedGraphic, dark ? 1.0 : 0.6);
    // At 35% it was 1.4:1 on the dark background; in full it stands apart from the empty squares too.
    pendingDay = withOpacity(mutedGraphic, dark ? 1.0 : 0.35);
    destructiveText = dark ? QColor::fromRgbF(1.0f, 0.45f, 0.52f, 1.0f) : red();
    // The green is 2.2:1 on the light background and the red 3.6:1 on the dark one; these shades of
    // their hues (lightness 0.33 and 0.6) are 4.8:1 and 5:1. The other pairs read as they are.
    productionText = dark ? green() : QColor::fromRgbF(0.16f, 0.5f, 0.187f, 1.0f);
    consumptionText = dark ? QColor::fromRgbF(0.883f, 0.317f, 0.392f, 1.0f) : red();
}

const QColor& Palette::green()
{
    static const QColor color = QColor::fromRgbF(0.25f, 0.76f, 0.29f, 1.0f);
    return color;
}

const QColor& Palette::red()
{
    static const QColor color = QColor::fromRgbF(0.82f, 0.14f, 0.23f, 1.0f);
    return color;
}

namespace {

double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double luminance(const QColor& colour)
{
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

} // namespace

QColor composite(const QColor& over, const QColor& under)
{
    const double a = over.alphaF();
    const auto mix = [a](float top, float bottom) { return static_cast<float>(top * a + bottom * (1 - a)); };
    return QColor::fromRgbF(mix(over.redF(), under.redF()), mix(over.greenF(), under.greenF()),
                            mix(over.blueF(), under.blueF()), 1.0f);
}

double contrastRatio(const QColor& colour, const QColor& background)
{
    const double a = luminance(composite(colour, background)) + 0.05;
    const double b = luminance(background) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

namespace {

void applyToolTipColours()
{
    const auto application = QApplication::palette();
    auto tips = QToolTip::palette();
    for (const auto group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        tips.setColor(group, QPalette::ToolTipBase, application.color(group, QPalette::Window));
        tips.setColor(group, QPalette::ToolTipText, application.color(group, QPalette::WindowText));
        tips.setColor(group, QPalette::Window, application.color(group, QPalette::Window));
        tips.setColor(group, QPalette::WindowText, application.color(group, QPalette::WindowText));
    }
    QToolTip::setPalette(tips);
}

class ToolTipColours final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange)
            applyToolTipColours();
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

void followSchemeInToolTips()
{
    if (!qApp)
        return;
    applyToolTipColours();
    if (!qApp->findChild<ToolTipColours*>(QStringLiteral("toolTipColours"), Qt::FindDirectChildrenOnly)) {
        auto* filter = new ToolTipColours(qApp);
        filter->setObjectName(QStringLiteral("toolTipColours"));
        qApp->installEventFilter(filter);
    }
}

QColor primaryTextColor(const QWidget& widget) { return widget.palette().color(QPalette::WindowText); }

QFont monospacedFont(double points, const QWidget& widget)
{
    // Every paint asks for its fonts; building one from the font database each time would cost
    // more than the paint itself.
    static std::map<std::pair<int, int>, QFont> cache;
    const int dpi = std::max(1, widget.logicalDpiY());
    const auto key = std::make_pair(static_cast<int>(points * 100), dpi);
    if (const auto it = cache.find(key); it != cache.end())
        return it->second;
    auto font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setWeight(QFont::Normal);
    // Sizes are in device-independent pixels, as the rest of the geometry; Qt sizes fonts in
    // typographic points, which depend on the screen's logical resolution.
    font.setPointSizeF(points * 72.0 / dpi);
    cache.emplace(key, font);
    return font;
}

double hairlineWidth(const QWidget& widget)
{
    const double ratio = std::max(1.0, widget.devicePixelRatioF());
    return std::max(0.5, 1.0 / ratio);
}

void drawHairline(QPainter& painter, const QRectF& rect, Edge edge, const QColor& color, double width)
{
    QRectF line;
    switch (edge) {
    case Edge::top:
        line = QRectF(rect.left(), rect.top(), rect.width(), width);
        break;
    case Edge::bottom:
        line = QRectF(rect.left(), rect.bottom() - width, rect.width(), width);
        break;
    case Edge::leading:
        line = QRectF(rect.left(), rect.top(), width, rect.height());
        break;
    case Edge::trailing:
        line = QRectF(rect.right() - width, rect.top(), width, rect.height());
        break;
    }
    painter.fillRect(line, color);
}

namespace {

const QStaticText& shaped(const QString& text, const QFont& font)
{
    // Durations change every second; a bound keeps the store from growing for ever.
    constexpr qsizetype limit = 4096;
    static QHash<QString, QStaticText> store;
    const QString key = font.key() + QChar(0x1f) + text;
    if (const auto it = store.constFind(key); it != store.constEnd())
        return *it;
    if (store.size() >= limit)
        store.clear();
    QStaticText prepared(text);
    prepared.setTextFormat(Qt::PlainText);
    prepared.setPerformanceHint(QStaticText::AggressiveCaching);
    prepared.prepare(QTransform(), font);
    return *store.insert(key, prepared);
}

} // namespace

void drawLine(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return;
    const QStaticText& line = shaped(text, font);
    const QSizeF size = line.size();
    double x = rect.left();
    if (alignment & Qt::AlignRight)
        x = rect.right() - size.width();
    else if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - size.width() / 2;
    double y = rect.top();
    if (alignment & Qt::AlignBottom)
        y = rect.bottom() - size.height();
    else if (alignment & Qt::AlignVCenter)
        y = rect.center().y() - size.height() / 2;
    painter.setFont(font);
    painter.drawStaticText(QPointF(x, y), line);
}

double lineWidth(const QString& text, const QFont& font) { return text.isEmpty() ? 0 : shaped(text, font).size().width(); }

} // namespace balcora
