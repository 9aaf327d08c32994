#pragma once

#include "base/Calendar.h"
#include "model/Values.h"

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

// The accessibility value of a day: its shares, or that nothing was classified.
QString dayValue(const DayTotals& totals);

// The square of one day.
class DayCell final : public QWidget {
    Q_OBJECT
public:
    static constexpr int square = 18;
    static constexpr int pitch = 22;

    enum class Fill { split, pendingOnly, empty };

    DayCell(PanelView& panel, QWidget* parent);

    void setDay(const HistoryDay& day, bool hovered, const Calendar& calendar);
    const std::string& dayID() const { return m_id; }
    Fill fill() const;
    // Height of the green part, rising from the square's bottom edge.
    double greenHeight() const;
    bool isOutlined() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    PanelView& m_panel;
    std::string m_id;
    DayTotals m_totals;
    bool m_hovered = false;
    bool m_hasDay = false;
};

// Month labels over a grid of 22-point cells, one column per week.
class HistoryGrid final : public QWidget {
    Q_OBJECT
public:
    HistoryGrid(PanelView& panel, QWidget* parent);

    void refresh(const std::vector<std::vector<HistoryDay>>& weeks, const std::optional<std::string>& hoveredDay,
                const Calendar& calendar);
    const std::vector<QString>& labels() const { return m_labels; }
    DayCell* cell(const std::string& id) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    class GridRow;

    PanelView& m_panel;
    GridRow* m_row;
    std::vector<DayCell*> m_cells;
    std::vector<QString> m_labels;
    double m_left = 0;
    double m_labelTop = 0;
    double m_labelHeight = 0;
};

} // namespace balcora
