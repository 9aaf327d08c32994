#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace balcora {

// The symbols the views show, drawn by our own code.
enum class Symbol { play, pause, xmarkSquare, plusSquare, eyeSlash, squareGrid3x3, checkmark, gearshape, tag };

// Draws the symbol centred in the rectangle, about as large as text of the font size.
void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& rect, const QColor& color, double fontSize);

// An icon of the symbol, for places that take icons (tabs).
QIcon symbolIcon(Symbol symbol, const QColor& color, int size = 16);

} // namespace balcora
