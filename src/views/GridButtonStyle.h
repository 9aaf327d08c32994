#pragma once

#include "views/Palette.h"

#include <QAbstractButton>

#include <functional>

namespace balcora {

// What the style needs to know of one button.
struct GridButtonBody {
    bool pressed = false;
    bool hovered = false;
};

// The only chrome of the panel's flat full-cell buttons: a tint of the primary text colour.
class GridButtonStyle final {
public:
    static constexpr double pressedOpacity = 0.14;
    static constexpr double hoveredOpacity = 0.06;

    // Pressing wins over hovering; an idle button is fully transparent.
    static double tintOpacity(const GridButtonBody& body);

    // Fills the cell's background with the tint.
    static void drawBackground(QPainter& painter, const QRectF& rect, const QColor& primary, const GridButtonBody& body);

    // The mark of the keyboard's focus, in place of a focus ring: the hover tint (when the cell
    // has none already) and a short bar in the foreground colour along the cell's bottom.
    static void drawFocusMark(QPainter& painter, const QRectF& rect, const QColor& primary, const Palette& palette,
                              const GridButtonBody& body);
    // The bar's part of the cell's width, its height and its distance from the bottom, in points.
    static constexpr double focusBarShare = 0.4;
    static constexpr double focusBarHeight = 1.5;
    static constexpr double focusBarInset = 4;
};

// A flat full-cell button in the grid style whose label is drawn by its owner.
class GridButton : public QAbstractButton {
    Q_OBJECT
public:
    using Label = std::function<void(QPainter&, const QRectF&, const Palette&)>;

    explicit GridButton(QWidget* parent = nullptr);

    // The label drawn over the tint; the whole rectangle is clickable.
    void setLabel(Label label);
    // Hairlines the button draws over its own tint.
    void setTrailingHairline(bool shown);

    const GridButtonBody& body() const { return m_body; }

    QSize sizeHint() const override { return size(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

    // Draws what lies over the tint; the default draws the label.
    virtual void paintLabel(QPainter& painter, const Palette& palette);

private:
    void setBody(GridButtonBody body);

    GridButtonBody m_body;
    Label m_label;
    bool m_trailingHairline = false;
};

} // namespace balcora
