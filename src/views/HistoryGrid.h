#pragma once

#include "base/Calendar.h"
#include "model/Values.h"
#include "views/KeyboardNavigation.h"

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

// What a screen reader reads after a day's or week's title: its time and its shares, as the
// header and the metrics show them; "Sem tempo registrado" without time.
QString periodFigures(const DayTotals& totals);

// The square of one day: a button the keyboard lands on; a day with data pins it, by pointer or
// keyboard. The keyboard's focus shows as a short bar under the square and makes the header and
// the metrics describe the day, as the pointer does.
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
    bool isCompact() const { return m_compact; }
    const DayTotals& totals() const { return m_totals; }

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

// The strip over a week's column: a click, or Enter or Space, pins the week.
class WeekHeader final : public QAbstractButton {
    Q_OBJECT
public:
    WeekHeader(PanelView& panel, std::size_t column, QWidget* parent);

    void setWeek(const QString& title, const DayTotals& totals);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PanelView& m_panel;
    std::size_t m_column;
};

// Month labels over a grid of 22-point cells, one column per week. For the keyboard it is one
// stop: Tab lands on the pinned day or week, else on the day last focused, else on today; the
// arrows move by days within a week and by weeks along a row, up from a week's first day to its
// strip.
class HistoryGrid final : public QWidget, public KeyboardGroup {
    Q_OBJECT
public:
    HistoryGrid(PanelView& panel, QWidget* parent);
    ~HistoryGrid() override;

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
    WeekHeader* header(std::size_t column) const;

    QAbstractButton* keyboardEntry() const override;
    QAbstractButton* keyboardNeighbour(const QAbstractButton& from, FocusMove move) const override;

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
    std::vector<std::vector<DayCell*>> m_columnCells; // the shown cells, by week and day
    std::vector<WeekHeader*> m_headers;
    QAbstractButton* m_lastFocused = nullptr; // cells and strips live as long as the grid
    std::vector<QString> m_labels;
    std::size_t m_columns = 0;
    std::vector<QString> m_weekTitles;
    int m_pitch = DayCell::pitch;
    double m_left = 0;
    double m_labelTop = 0;
    double m_labelHeight = 0;
};

} // namespace balcora
