#include "views/HistoryGrid.h"

#include "views/Accessibility.h"
#include "views/GridButtonStyle.h"
#include "views/Palette.h"
#include "views/PanelView.h"
#include "views/Texts.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace balcora {

namespace {

constexpr double labelFontSize = 10;
constexpr double rowSpacing = 6;
constexpr double outlineWidth = 1;

int monthOf(const std::vector<HistoryDay>& week, const Calendar& calendar)
{
    if (week.empty())
        return 0;
    return calendar.components(week.front().date).month.value_or(0);
}

QString monthName(int month) { return qtText(viewTexts::months[static_cast<std::size_t>(month - 1)]); }

// The keyboard's mark, as on the panel's other buttons: the hover tint behind the cell and a short
// bar in the foreground colour, here in the gap under the square, where it reads on every fill.
void drawFocusTint(QPainter& painter, const QWidget& widget)
{
    painter.fillRect(widget.rect(), withOpacity(primaryTextColor(widget), GridButtonStyle::hoveredOpacity));
}

void drawFocusBar(QPainter& painter, const QWidget& widget, const Palette& palette, const QRectF& under)
{
    const double width = under.width() * GridButtonStyle::focusBarShare;
    const double gap = std::max(0.0, widget.height() - under.bottom());
    const double top = under.bottom() + std::max(0.0, (gap - GridButtonStyle::focusBarHeight) / 2);
    painter.fillRect(QRectF(under.center().x() - width / 2, top, width, GridButtonStyle::focusBarHeight),
                     palette.foreground);
}

void setAccessibleDescriptionIfChanged(QWidget& widget, const QString& text)
{
    if (widget.accessibleDescription() != text)
        widget.setAccessibleDescription(text);
}

} // namespace

QString dayTitle(Date date, const Calendar& calendar)
{
    const auto components = calendar.components(date);
    const int weekday = std::clamp(components.weekday.value_or(1), 1, 7);
    const int month = std::clamp(components.month.value_or(1), 1, 12);
    const int day = components.day.value_or(0);
    return qtText(viewTexts::weekdays[static_cast<std::size_t>(weekday - 1)]) + ' ' + QString::number(day) + ' '
        + monthName(month);
}

std::vector<QString> monthLabels(const std::vector<std::vector<HistoryDay>>& weeks, const Calendar& calendar)
{
    std::vector<int> months;
    months.reserve(weeks.size());
    for (const auto& week : weeks)
        months.push_back(monthOf(week, calendar));

    std::vector<QString> labels(weeks.size());
    for (std::size_t i = 0; i < months.size(); ++i) {
        const int m = months[i];
        if (m < 1 || m > 12)
            continue;
        if (i == 0) {
            const std::size_t span = std::min<std::size_t>(3, months.size());
            if (std::all_of(months.begin(), months.begin() + static_cast<std::ptrdiff_t>(span),
                            [m](int other) { return other == m; }))
                labels[i] = monthName(m);
        } else if (m != months[i - 1]) {
            labels[i] = monthName(m);
        }
    }
    return labels;
}

QString weekTitle(Date first, const Calendar& calendar)
{
    const auto components = calendar.components(first);
    const int month = std::clamp(components.month.value_or(1), 1, 12);
    return qtText(viewTexts::weekTitlePrefix) + QString::number(components.day.value_or(0)) + ' ' + monthName(month);
}

QString dayValue(const DayTotals& totals)
{
    const double classified = totals.production + totals.consumption;
    if (!(classified > 0))
        return qtText(viewTexts::noClassifiedData);
    const double share = totals.production / classified;
    char text[128];
    std::snprintf(text, sizeof text, viewTexts::dayShareFormat, share * 100, (1 - share) * 100);
    return QString::fromUtf8(text);
}

QString periodFigures(const DayTotals& totals)
{
    const double total = totals.production + totals.consumption + totals.pending;
    if (!(total > 0))
        return qtText(viewTexts::noTimeRecorded);
    return QString::fromStdString(duration(total)) + qtText(viewTexts::figuresSeparator) + dayValue(totals);
}

DayCell::DayCell(PanelView& panel, QWidget* parent) : QAbstractButton(parent), m_panel(panel)
{
    // Every day takes the focus, so that the arrows move through the grid as it is drawn; a day
    // without data is read as such and pins nothing.
    setFocusPolicy(Qt::TabFocus);
    connect(this, &QAbstractButton::clicked, this, [this] {
        // Only days with data have anything to list.
        if (fill() != Fill::empty)
            m_panel.dayClicked(m_id);
    });
    // Before anything creates the accessibility interface, which is cached with its kind.
    setAccessibleValue(*this, QString());
    resize(pitch, pitch);
}

void DayCell::setDay(const HistoryDay& day, bool hovered, const Calendar& calendar)
{
    if (m_hasDay && day.id == m_id && day.totals == m_totals && hovered == m_hovered)
        return;
    if (!m_hasDay || day.id != m_id) {
        m_id = day.id;
        setObjectName(QString::fromStdString("day:" + m_id));
        setAccessibleName(dayTitle(day.date, calendar));
    }
    m_hasDay = true;
    m_totals = day.totals;
    m_hovered = hovered;
    // Only a day with data can be pinned; its tooltip says how.
    const QString tip = fill() == Fill::empty ? QString() : accessibleName() + qtText(viewTexts::pinDayHint);
    if (toolTip() != tip)
        setToolTip(tip);
    setAccessibleValue(*this, dayValue(m_totals));
    setAccessibleDescriptionIfChanged(*this, periodFigures(m_totals));
    update();
}

void DayCell::setCompact(bool compact)
{
    if (compact == m_compact)
        return;
    m_compact = compact;
    const int side = compact ? compactPitch : pitch;
    resize(side, side);
    update();
}

DayCell::Fill DayCell::fill() const
{
    if (m_totals.production + m_totals.consumption > 0)
        return Fill::split;
    if (m_totals.production + m_totals.consumption + m_totals.pending > 0)
        return Fill::pendingOnly;
    return Fill::empty;
}

double DayCell::greenHeight() const
{
    const double classified = m_totals.production + m_totals.consumption;
    return classified > 0 ? square * m_totals.production / classified : 0;
}

void DayCell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    const double side = m_compact ? compactSquare : square;
    const double offset = ((m_compact ? compactPitch : pitch) - side) / 2.0;
    const QRectF box(offset, offset, side, side);
    if (hasFocus())
        drawFocusTint(painter, *this);
    switch (fill()) {
    case Fill::split: {
        painter.fillRect(box, Palette::red());
        const double green = greenHeight() * side / square;
        painter.fillRect(QRectF(box.left(), box.bottom() - green, side, green), Palette::green());
        break;
    }
    case Fill::pendingOnly:
        painter.fillRect(box, palette.pendingDay);
        break;
    case Fill::empty:
        painter.fillRect(box, palette.empty);
        break;
    }
    if (m_hovered) {
        painter.setPen(QPen(palette.foreground, outlineWidth));
        painter.setBrush(Qt::NoBrush);
        const double half = outlineWidth / 2;
        painter.drawRect(box.adjusted(half, half, -half, -half));
    }
    if (hasFocus())
        drawFocusBar(painter, *this, palette, box);
}

void DayCell::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_panel.dayEntered(m_id);
}

void DayCell::keyPressEvent(QKeyEvent* event)
{
    // Enter and the arrows as on the panel's other buttons; Space presses as on any button.
    if (handleButtonKey(*this, *event))
        return;
    QAbstractButton::keyPressEvent(event);
}

void DayCell::focusInEvent(QFocusEvent* event)
{
    QAbstractButton::focusInEvent(event);
    update();
    // The header and the metrics describe the focused day, as they do the day under the pointer.
    m_panel.dayEntered(m_id);
}

void DayCell::focusOutEvent(QFocusEvent* event)
{
    QAbstractButton::focusOutEvent(event);
    update();
    // Only the keyboard leaves the grid so: not a window closing nor a widget going away, when
    // the panel may be half destroyed.
    if (event->reason() != Qt::TabFocusReason && event->reason() != Qt::BacktabFocusReason)
        return;
    // On to another day, that day's focus takes over; leaving the grid is as the pointer leaving
    // it, unless the pointer rests on it.
    auto* next = qobject_cast<DayCell*>(QApplication::focusWidget());
    if ((!next || next->parentWidget() != parentWidget()) && !parentWidget()->underMouse())
        m_panel.gridLeft();
}

WeekHeader::WeekHeader(PanelView& panel, std::size_t column, QWidget* parent)
    : QAbstractButton(parent), m_panel(panel), m_column(column)
{
    setAccessibleValue(*this, QString());
    setFocusPolicy(Qt::TabFocus);
    setObjectName(QStringLiteral("week:%1").arg(column));
    connect(this, &QAbstractButton::clicked, this, [this] { m_panel.weekClicked(m_column); });
}

void WeekHeader::setWeek(const QString& title, const DayTotals& totals)
{
    if (accessibleName() != title)
        setAccessibleName(title);
    const QString tip = title + qtText(viewTexts::pinWeekHint);
    if (toolTip() != tip)
        setToolTip(tip);
    setAccessibleValue(*this, dayValue(totals));
    setAccessibleDescriptionIfChanged(*this, periodFigures(totals));
}

void WeekHeader::paintEvent(QPaintEvent*)
{
    // The grid draws the month label under it; the strip itself shows only the keyboard's mark,
    // as wide as the squares under it, in the gap over them.
    if (!hasFocus())
        return;
    QPainter painter(this);
    const double side = width() == DayCell::pitch ? DayCell::square : DayCell::compactSquare;
    const double gap = std::min<double>(height(), 6);
    drawFocusTint(painter, *this);
    drawFocusBar(painter, *this, Palette::of(*this), QRectF((width() - side) / 2, 0, side, height() - gap));
}

void WeekHeader::keyPressEvent(QKeyEvent* event)
{
    if (handleButtonKey(*this, *event))
        return;
    QAbstractButton::keyPressEvent(event);
}

HistoryGrid::~HistoryGrid()
{
    // The children go after this part of the grid, and their focus changes must not reach it.
    disconnect(qApp, nullptr, this, nullptr);
}

// The grid row: leaving it clears the hovered day.
class HistoryGrid::GridRow final : public QWidget {
public:
    GridRow(PanelView& panel, QWidget* parent) : QWidget(parent), m_panel(panel) { setObjectName("historyDays"); }

protected:
    void leaveEvent(QEvent* event) override
    {
        QWidget::leaveEvent(event);
        m_panel.gridLeft();
    }

private:
    PanelView& m_panel;
};

HistoryGrid::HistoryGrid(PanelView& panel, QWidget* parent)
    : QWidget(parent), m_panel(panel), m_row(new GridRow(panel, this))
{
    setObjectName("historyGrid");
    // Tab comes back to the day or strip it left.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        auto* button = qobject_cast<QAbstractButton*>(now);
        if (button && isAncestorOf(button))
            m_lastFocused = button;
    });
}

void HistoryGrid::refresh(const std::vector<std::vector<HistoryDay>>& weeks, const std::vector<std::string>& outlined,
                          const Calendar& calendar, bool compact)
{
    m_columns = weeks.size();
    m_weekTitles.clear();
    for (const auto& week : weeks)
        m_weekTitles.push_back(week.empty() ? QString() : weekTitle(week.front().date, calendar));
    const int pitch = compact ? DayCell::compactPitch : DayCell::pitch;
    if (pitch != m_pitch) {
        m_pitch = pitch;
        update();
    }
    auto labels = monthLabels(weeks, calendar);
    if (labels != m_labels) {
        m_labels = std::move(labels);
        update();
    }

    std::size_t tallest = 0;
    std::size_t index = 0;
    m_columnCells.assign(weeks.size(), {});
    for (std::size_t column = 0; column < weeks.size(); ++column) {
        const auto& week = weeks[column];
        tallest = std::max(tallest, week.size());
        for (std::size_t row = 0; row < week.size(); ++row, ++index) {
            if (index == m_cells.size())
                m_cells.push_back(new DayCell(m_panel, m_row));
            auto* cell = m_cells[index];
            m_columnCells[column].push_back(cell);
            cell->setCompact(compact);
            const QPoint position(static_cast<int>(column) * pitch, static_cast<int>(row) * pitch);
            if (cell->pos() != position)
                cell->move(position);
            const bool outline = std::find(outlined.begin(), outlined.end(), week[row].id) != outlined.end();
            cell->setDay(week[row], outline, calendar);
            cell->show();
        }
    }
    for (std::size_t i = index; i < m_cells.size(); ++i)
        m_cells[i]->hide();

    const QFontMetricsF metrics(monospacedFont(labelFontSize, *this));
    m_labelHeight = std::ceil(metrics.height());
    const int gridWidth = static_cast<int>(weeks.size()) * pitch;
    const int gridHeight = static_cast<int>(tallest) * pitch;
    const double contentHeight = m_labelHeight + rowSpacing + gridHeight;
    m_left = std::round((width() - gridWidth) / 2.0);
    m_labelTop = std::round((height() - contentHeight) / 2.0);
    const QRect rowGeometry(static_cast<int>(m_left), static_cast<int>(m_labelTop + m_labelHeight + rowSpacing),
                            gridWidth, gridHeight);
    if (m_row->geometry() != rowGeometry) {
        m_row->setGeometry(rowGeometry);
        update();
    }

    for (std::size_t column = 0; column < weeks.size(); ++column) {
        if (column == m_headers.size())
            m_headers.push_back(new WeekHeader(m_panel, column, this));
        auto* strip = m_headers[column];
        const auto& week = weeks[column];
        if (week.empty()) {
            strip->hide();
            continue;
        }
        DayTotals sum;
        for (const auto& day : week) {
            sum.production += day.totals.production;
            sum.consumption += day.totals.consumption;
            sum.pending += day.totals.pending;
        }
        strip->setWeek(m_weekTitles[column], sum);
        if (strip->geometry() != weekHeader(column))
            strip->setGeometry(weekHeader(column));
        strip->show();
    }
    for (std::size_t i = weeks.size(); i < m_headers.size(); ++i)
        m_headers[i]->hide();
}

WeekHeader* HistoryGrid::header(std::size_t column) const
{
    return column < m_headers.size() && !m_headers[column]->isHidden() ? m_headers[column] : nullptr;
}

QAbstractButton* HistoryGrid::keyboardEntry() const
{
    if (const auto& day = m_panel.pinnedDay()) {
        if (auto* pinned = cell(*day))
            return pinned;
    }
    if (const auto& week = m_panel.pinnedWeek()) {
        for (std::size_t column = 0; column < m_columnCells.size(); ++column) {
            if (!m_columnCells[column].empty() && m_columnCells[column].front()->dayID() == *week)
                return header(column);
        }
    }
    if (m_lastFocused && isKeyboardStop(*m_lastFocused))
        return m_lastFocused;
    // Today: the last day of the last week.
    const auto last = std::find_if(
        m_columnCells.rbegin(), m_columnCells.rend(), [](const auto& column) { return !column.empty(); });
    if (last != m_columnCells.rend())
        return last->back();
    return nullptr;
}

QAbstractButton* HistoryGrid::keyboardNeighbour(const QAbstractButton& from, FocusMove move) const
{
    const auto dayAt = [this](std::size_t column, std::size_t row) -> QAbstractButton* {
        return column < m_columnCells.size() && row < m_columnCells[column].size() ? m_columnCells[column][row]
                                                                                 : nullptr;
    };
    for (std::size_t column = 0; column < m_headers.size(); ++column) {
        if (m_headers[column] != &from)
            continue;
        switch (move) {
        case FocusMove::down:
            return dayAt(column, 0);
        case FocusMove::left:
            return column > 0 ? header(column - 1) : nullptr;
        case FocusMove::right:
            return header(column + 1);
        default:
            return nullptr;
        }
    }
    for (std::size_t column = 0; column < m_columnCells.size(); ++column) {
        const auto& days = m_columnCells[column];
        const auto found = std::find(days.begin(), days.end(), &from);
        if (found == days.end())
            continue;
        const auto row = static_cast<std::size_t>(found - days.begin());
        switch (move) {
        case FocusMove::up:
            return row > 0 ? dayAt(column, row - 1) : header(column);
        case FocusMove::down:
            return dayAt(column, row + 1);
        case FocusMove::left:
            return column > 0 ? dayAt(column - 1, row) : nullptr;
        case FocusMove::right:
            return dayAt(column + 1, row);
        default:
            return nullptr;
        }
    }
    return nullptr;
}

DayCell* HistoryGrid::cell(const std::string& id) const
{
    for (auto* cell : m_cells) {
        if (!cell->isHidden() && cell->dayID() == id)
            return cell;
    }
    return nullptr;
}

int HistoryGrid::contentHeight(bool compact) const
{
    const QFontMetricsF metrics(monospacedFont(labelFontSize, *this));
    return static_cast<int>(std::ceil(std::ceil(metrics.height()) + rowSpacing))
        + 7 * (compact ? DayCell::compactPitch : DayCell::pitch);
}

QRect HistoryGrid::weekHeader(std::size_t column) const
{
    return QRect(static_cast<int>(m_left) + static_cast<int>(column) * m_pitch, static_cast<int>(m_labelTop),
                 m_pitch, static_cast<int>(std::ceil(m_labelHeight + rowSpacing)));
}

void HistoryGrid::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    if (const auto column = columnAt(event->position().toPoint()))
        m_panel.weekClicked(*column);
}

std::optional<std::size_t> HistoryGrid::columnAt(const QPoint& point) const
{
    for (std::size_t column = 0; column < m_columns; ++column) {
        if (weekHeader(column).contains(point))
            return column;
    }
    return std::nullopt;
}

QString HistoryGrid::weekTip(const QPoint& point) const
{
    const auto column = columnAt(point);
    if (!column || *column >= m_weekTitles.size() || m_weekTitles[*column].isEmpty())
        return {};
    return m_weekTitles[*column] + qtText(viewTexts::pinWeekHint);
}

bool HistoryGrid::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString tip = weekTip(help->pos());
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this, weekHeader(*columnAt(help->pos())));
        return true;
    }
    return QWidget::event(event);
}

void HistoryGrid::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const Palette palette = Palette::of(*this);
    const QFont font = monospacedFont(labelFontSize, *this);
    painter.setPen(palette.muted);
    const double lead = m_pitch == DayCell::pitch ? (DayCell::pitch - DayCell::square) / 2.0
                                                  : (DayCell::compactPitch - DayCell::compactSquare) / 2.0;
    for (std::size_t i = 0; i < m_labels.size(); ++i) {
        if (m_labels[i].isEmpty())
            continue;
        // Natural size: a label may run past its 22-point column.
        const QRectF box(m_left + static_cast<double>(i) * m_pitch + lead, m_labelTop, 100, m_labelHeight);
        drawLine(painter, box, Qt::AlignLeft | Qt::AlignVCenter, m_labels[i], font);
    }
}

} // namespace balcora
