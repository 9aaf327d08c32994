#include "views/GridButtonStyle.h"

#include "views/KeyboardNavigation.h"

#include <QMouseEvent>
#include <QPainter>

namespace balcora {

double GridButtonStyle::tintOpacity(const GridButtonBody& body)
{
    if (body.pressed)
        return pressedOpacity;
    if (body.hovered)
        return hoveredOpacity;
    return 0;
}

void GridButtonStyle::drawBackground(QPainter& painter, const QRectF& rect, const QColor& primary,
                                     const GridButtonBody& body)
{
    const double opacity = tintOpacity(body);
    if (opacity > 0)
        painter.fillRect(rect, withOpacity(primary, opacity));
}

void GridButtonStyle::drawFocusMark(QPainter& painter, const QRectF& rect, const QColor& primary,
                                    const Palette& palette, const GridButtonBody& body)
{
    if (tintOpacity(body) == 0)
        painter.fillRect(rect, withOpacity(primary, hoveredOpacity));
    const double width = rect.width() * focusBarShare;
    painter.fillRect(QRectF(rect.center().x() - width / 2, rect.bottom() - focusBarInset - focusBarHeight, width,
                            focusBarHeight),
                     palette.foreground);
}

// Clicks leave the focus where it is, so the panel opens and stays without a focused control;
// Tab and the arrow keys bring it in.
GridButton::GridButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, false);
}

void GridButton::setLabel(Label label)
{
    m_label = std::move(label);
    update();
}

void GridButton::setTrailingHairline(bool shown)
{
    if (m_trailingHairline == shown)
        return;
    m_trailingHairline = shown;
    update();
}

void GridButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    GridButtonStyle::drawBackground(painter, rect(), primaryTextColor(*this), m_body);
    if (hasFocus())
        GridButtonStyle::drawFocusMark(painter, rect(), primaryTextColor(*this), palette, m_body);
    paintLabel(painter, palette);
    if (m_trailingHairline)
        drawHairline(painter, rect(), Edge::trailing, palette.rule, hairlineWidth(*this));
}

void GridButton::paintLabel(QPainter& painter, const Palette& palette)
{
    if (m_label)
        m_label(painter, QRectF(rect()), palette);
}

void GridButton::enterEvent(QEnterEvent* event)
{
    setBody({ m_body.pressed, true });
    QAbstractButton::enterEvent(event);
}

void GridButton::leaveEvent(QEvent* event)
{
    setBody({ m_body.pressed, false });
    QAbstractButton::leaveEvent(event);
}

void GridButton::mousePressEvent(QMouseEvent* event)
{
    // The tint follows the press itself, not Qt's "down" state, which drops when the pointer
    // leaves the button during the press.
    if (event->button() == Qt::LeftButton)
        setBody({ true, m_body.hovered });
    QAbstractButton::mousePressEvent(event);
}

void GridButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setBody({ false, m_body.hovered });
    QAbstractButton::mouseReleaseEvent(event);
}

void GridButton::hideEvent(QHideEvent* event)
{
    setBody({});
    QAbstractButton::hideEvent(event);
}

void GridButton::keyPressEvent(QKeyEvent* event)
{
    if (handleButtonKey(*this, *event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void GridButton::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    update();
}

void GridButton::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    update();
}

void GridButton::setBody(GridButtonBody body)
{
    if (body.pressed == m_body.pressed && body.hovered == m_body.hovered)
        return;
    m_body = body;
    update();
}

} // namespace balcora
