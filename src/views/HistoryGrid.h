#pragma once

#include "base/Calendar.h"
#include "model/Values.h"

#include <QAbstractButton>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace balcora {

class PanelView;

// "SEG 5 JAN": weekday, day of the month and month, from fixed Portuguese tables.
QString dayTitle(Date date, const Calendar& calendar);

// One label per week: a month is named above the first week that begins in it; the first column
// only when the first three columns all begin in its month.
std::vector<QString> monthLabels(const std::vector<std::vector<HistoryDay>>& weeks, const Calendar& calendar);

// "SEMANA DE 5 JAN": the week beginning on the date.
QString weekTitle(Date first, const Calendar& calendar);

// The accessibility value of a day: its shares, or that nothing was classified.
QString dayValue(const DayTotals& totals);

// The square of one day; a day with data is a button that pins it, by pointer or keyboard.
class DayCell final : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int square = 18;
    static constexpr int pitch = 22;
    // While a day or week is pinned the grid shrinks to leave its rows room.
    static constexpr int compactSquare = 10;
    static constexpr int compactPitch = 13;

    enum class Fill { split, pendingOnly, empty };

    DayCell(PanelView& panel, QWidget* parent);

    void setDay(const HistoryDay& day, bool hovered, const Calendar& calendar);
    const std::string& dayID() const { return m_id; }
    Fill fill() const;
    // Height of the green part, rising from the square's bottom edge.
    double greenHeight() const;
    bool isOutlined() const { return m_hovered; }
    void setCompact(bool compact);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    PanelView& m_panel;
    std::string m_id;
    DayTotals m_totals;
    bool m_hovered = false;
    bool m_hasDay = false;
    bool m_compact = false;
};

// Month labels over a grid of 22-point cells, one column per week.
class HistoryGrid final : public QWidget {
    Q_OBJECT
public:
    HistoryGrid(PanelView& panel, QWidget* parent);

    // Outlines the days listed; a pinned week outlines its column. Compact while a period is pinned.
    void refresh(const std::vector<std::vector<HistoryDay>>& weeks, const std::vector<std::string>& outlined,
                 const Calendar& calendar, bool compact = false);
    const std::vector<QString>& labels() const { return m_labels; }
    DayCell* cell(const std::string& id) const;
    // Height of the labels and the seven rows of days.
    int contentHeight(bool compact) const;
    // The strip over a week's column, where a click pins the week, in the grid's coordinates.
    QRect weekHeader(std::size_t column) const;
    // The tooltip over the point: the week's title and how to list it, over its column's strip.
    QString weekTip(const QPoint& point) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    class GridRow;
    std::optional<std::size_t> columnAt(const QPoint& point) const;

    PanelView& m_panel;
    GridRow* m_row;
    std::vector<DayCell*> m_cells;
    std::vector<QString> m_labels;
    std::size_t m_columns = 0;
    std::vector<QString> m_weekTitles;
    int m_pitch = DayCell::pitch;
    double m_left = 0;
    double m_labelTop = 0;
    double m_labelHeight = 0;
};

} // namespace balcora
