#pragma once

#include <QColor>
#include <QFont>
#include <QString>

#include <string_view>

class QPainter;
class QRectF;
class QWidget;

namespace balcora {

enum class ColorScheme { light, dark };

// The desktop's scheme as a widget sees it: dark when its text is lighter than its window.
ColorScheme colorSchemeOf(const QWidget& widget);

// The greys of the panel for one colour scheme, and the two accents. Text stands out 4.5:1 against
// the background in both schemes (WCAG 2, AA); in the dark scheme the hairlines, the unselected
// arrows and days with only pending time reach 3:1 too. The light scheme's hairlines stay faint:
// they only separate bands that their contents already tell apart.
struct Palette {
    QColor background;
    QColor foreground;
    QColor muted; // secondary text
    QColor mutedGraphic; // idle symbols, the grey the unselected arrows and pending days are made of
    QColor rule;  // hairlines
    QColor empty; // history squares without time; darker than the hairlines in the dark scheme
    QColor unselectedArrow; // the arrow of a category that is not the activity's
    QColor pendingDay;      // a history day with only pending time
    QColor destructiveText; // the text of a button that deletes, the red's hue
    // Text in an accent's colour: the accent itself where it reads, else a shade of its hue.
    QColor productionText;
    QColor consumptionText;

    explicit Palette(ColorScheme scheme);
    // The palette of the scheme the widget shows right now.
    static Palette of(const QWidget& widget) { return Palette(colorSchemeOf(widget)); }

    static const QColor& green();
    static const QColor& red();
};

// WCAG 2 contrast ratio of two colours, 1 to 21; a translucent first colour is laid over the second.
double contrastRatio(const QColor& colour, const QColor& background);

// The colour seen when the first, with its opacity, lies over the opaque second.
QColor composite(const QColor& over, const QColor& under);

// Gives tooltips the colours of the application's windows, so that they follow a dark desktop
// theme instead of keeping the toolkit's light yellow; again whenever the desktop's colours change.
void followSchemeInToolTips();

// The colour at an opacity.
QColor withOpacity(QColor color, double opacity);

// The platform's primary text colour, which the button tint is made of.
QColor primaryTextColor(const QWidget& widget);

// The monospaced system font at a size in device-independent points.
QFont monospacedFont(double points, const QWidget& widget);

// A hairline's thickness: half a point, but never thinner than one device pixel.
double hairlineWidth(const QWidget& widget);

enum class Edge { top, bottom, leading, trailing };

// Fills a hairline along one inner edge of the rectangle.
void drawHairline(QPainter& painter, const QRectF& rect, Edge edge, const QColor& color, double width);

// Draws a one-line text aligned in the rectangle. Shaped texts are kept, so a repaint of the same
// text costs no shaping; the texts that change every second are few.
void drawLine(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text, const QFont& font);

// The advance of a one-line text, from the same store of shaped texts.
double lineWidth(const QString& text, const QFont& font);

// A UTF-8 text for Qt.
inline QString qtText(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

} // namespace balcora
