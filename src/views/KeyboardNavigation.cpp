#include "views/KeyboardNavigation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

namespace balcora {

namespace {

struct Stop {
    QAbstractButton* button;
    QRect rect; // in root coordinates
};

QScrollArea* scrollAreaOf(QWidget* widget, QWidget& root)
{
    for (auto* parent = widget ? widget->parentWidget() : nullptr; parent && parent != &root;
         parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(parent))
            return area;
    }
    return nullptr;
}

KeyboardGroup* groupOf(const QWidget* widget, const QWidget& root)
{
    for (auto* parent = widget ? widget->parentWidget() : nullptr; parent && parent != &root;
         parent = parent->parentWidget()) {
        if (auto* group = dynamic_cast<KeyboardGroup*>(parent))
            return group;
    }
    return nullptr;
}

// A button scrolled out of its list's view is no stop for the arrows, which scroll by rows
// themselves, but is one for Tab, which must reach every row.
bool isScrolledOut(QAbstractButton& button, QWidget& root)
{
    return button.isVisible() && button.isEnabled() && (button.focusPolicy() & Qt::TabFocus)
        && button.visibleRegion().isEmpty() && scrollAreaOf(&button, root) != nullptr;
}

// Reading order: by rows, left to right; the buttons of a list in their place within it, by
// their rows in the list rather than where scrolling has put them.
struct ReadingKey {
    int band;
    int inner;
    int left;
    bool operator<(const ReadingKey& other) const
    {
        if (band != other.band)
            return band < other.band;
        if (inner != other.inner)
            return inner < other.inner;
        return left < other.left;
    }
};

ReadingKey readingKey(const Stop& stop, QWidget& root)
{
    // A group stands where it begins, whichever of its buttons is its stop.
    if (auto* group = groupOf(stop.button, root)) {
        const auto* widget = dynamic_cast<const QWidget*>(group);
        const QPoint at = widget->mapTo(&root, QPoint(0, 0));
        return { at.y(), 0, at.x() };
    }
    if (auto* area = scrollAreaOf(stop.button, root)) {
        auto* content = area->widget();
        const int top = area->viewport()->mapTo(&root, QPoint(0, 0)).y();
        const int inner = content ? stop.button->mapTo(content, stop.button->rect().center()).y() : 0;
        return { top, inner, stop.rect.left() };
    }
    return { stop.rect.center().y(), 0, stop.rect.left() };
}

enum class Stops {
    forArrows, // what can be seen
    forTab,    // also rows scrolled out of view; of a group only the focused button or its entry
};

std::vector<Stop> stopsIn(QWidget& root, Stops kind = Stops::forArrows, const KeyboardGroup* without = nullptr)
{
    std::vector<Stop> stops;
    auto* focused = QApplication::focusWidget();
    for (auto* button : root.findChildren<QAbstractButton*>()) {
        const bool tab = kind == Stops::forTab;
        if (!isKeyboardStop(*button) && !(tab && isScrolledOut(*button, root)))
            continue;
        const auto* group = groupOf(button, root);
        if (group && group == without)
            continue;
        if (group && tab) {
            const bool inside = focused && groupOf(focused, root) == group;
            if (button != (inside ? focused : group->keyboardEntry()))
                continue;
        }
        stops.push_back({ button, QRect(button->mapTo(&root, QPoint(0, 0)), button->size()) });
    }
    std::vector<ReadingKey> keys;
    keys.reserve(stops.size());
    for (const auto& stop : stops)
        keys.push_back(readingKey(stop, root));
    std::vector<std::size_t> order(stops.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<Stop> sorted;
    sorted.reserve(stops.size());
    for (const auto i : order)
        sorted.push_back(stops[i]);
    return sorted;
}

void focus(QAbstractButton* button, QWidget& root)
{
    button->setFocus(Qt::TabFocusReason);
    if (auto* area = scrollAreaOf(button, root)) {
        // The whole row, not only the button, which may be smaller than its row.
        QWidget* row = button;
        while (row->parentWidget() && row->parentWidget() != area->widget() && row->parentWidget() != area)
            row = row->parentWidget();
        area->ensureWidgetVisible(row->parentWidget() == area->widget() ? row : button, 0, 0);
    }
}

// The nearest stop from the rectangle in the direction, by bands for up and down.
QAbstractButton* nearest(const std::vector<Stop>& stops, const QRect& from, FocusMove move)
{
    const auto centre = from.center();
    QAbstractButton* best = nullptr;
    long bestPrimary = std::numeric_limits<long>::max();
    long bestSecondary = std::numeric_limits<long>::max();
    for (const auto& stop : stops) {
        const auto at = stop.rect.center();
        const long dx = at.x() - centre.x();
        const long dy = at.y() - centre.y();
        long primary = 0;
        long secondary = 0;
        switch (move) {
        case FocusMove::up:
        case FocusMove::down:
            if (move == FocusMove::up ? dy >= 0 : dy <= 0)
                continue;
            primary = std::abs(dy);
            secondary = std::abs(dx);
            break;
        case FocusMove::left:
        case FocusMove::right:
            // Only within the same band.
            if (std::abs(dy) >= std::max(1, from.height() / 2) || (move == FocusMove::left ? dx >= 0 : dx <= 0))
                continue;
            primary = std::abs(dx);
            break;
        case FocusMove::next:
        case FocusMove::previous:
            continue;
        }
        if (primary < bestPrimary || (primary == bestPrimary && secondary < bestSecondary)) {
            best = stop.button;
            bestPrimary = primary;
            bestSecondary = secondary;
        }
    }
    return best;
}

} // namespace

bool isKeyboardStop(const QWidget& widget)
{
    return qobject_cast<const QAbstractButton*>(&widget) && widget.isVisible() && widget.isEnabled()
        && (widget.focusPolicy() & Qt::TabFocus) && !widget.visibleRegion().isEmpty();
}

bool moveKeyboardFocus(QWidget& root, FocusMove move)
{
    const bool tabbing = move == FocusMove::next || move == FocusMove::previous;
    auto stops = stopsIn(root, tabbing ? Stops::forTab : Stops::forArrows);
    if (stops.empty())
        return false;
    auto* focused = QApplication::focusWidget();
    const auto current = std::find_if(stops.begin(), stops.end(), [&](const Stop& stop) { return stop.button == focused; });

    if (tabbing) {
        if (current == stops.end()) {
            focus(move == FocusMove::next ? stops.front().button : stops.back().button, root);
            return true;
        }
        const bool forward = move == FocusMove::next;
        auto* button = current->button;
        auto* area = scrollAreaOf(button, root);
        for (;;) {
            const auto at = std::find_if(stops.begin(), stops.end(), [&](const Stop& stop) { return stop.button == button; });
            const auto index = static_cast<std::size_t>(at - stops.begin());
            const auto count = stops.size();
            auto* target = stops[(index + (forward ? 1 : count - 1)) % count].button;
            // A list makes rows only for what it shows: before leaving it, scroll a row on and look again.
            auto* bar = area ? area->verticalScrollBar() : nullptr;
            const bool more = bar && (forward ? bar->value() < bar->maximum() : bar->value() > bar->minimum());
            if (scrollAreaOf(target, root) == area || !more) {
                focus(target, root);
                return true;
            }
            bar->setValue(bar->value() + (forward ? 1 : -1) * std::max(1, bar->singleStep()));
            stops = stopsIn(root, Stops::forTab);
            if (std::none_of(stops.begin(), stops.end(), [&](const Stop& stop) { return stop.button == button; }))
                return false;
        }
    }

    if (current == stops.end()) {
        focus(move == FocusMove::up || move == FocusMove::left ? stops.back().button : stops.front().button, root);
        return true;
    }
    // Inside a group the group knows its layout; where it has no neighbour the focus leaves it
    // for the nearest button outside.
    if (auto* group = groupOf(current->button, root)) {
        if (auto* target = group->keyboardNeighbour(*current->button, move)) {
            focus(target, root);
            return true;
        }
        const auto from = current->rect;
        if (auto* target = nearest(stopsIn(root, Stops::forArrows, group), from, move))
            focus(target, root);
        return true;
    }
    const auto from = current->rect;
    auto* area = scrollAreaOf(current->button, root);
    // Within a list, the next row may be out of view: scroll it in first.
    if (area && (move == FocusMove::up || move == FocusMove::down)) {
        const QRect viewport(area->viewport()->mapTo(&root, QPoint(0, 0)), area->viewport()->size());
        auto* bar = area->verticalScrollBar();
        const int step = from.height();
        const bool atEdge = move == FocusMove::down ? from.bottom() + step > viewport.bottom()
                                                    : from.top() - step < viewport.top();
        if (atEdge && (move == FocusMove::down ? bar->value() < bar->maximum() : bar->value() > bar->minimum())) {
            const int before = bar->value();
            bar->setValue(before + (move == FocusMove::down ? step : -step));
            const int moved = bar->value() - before;
            // The row that was next now stands where the focused one stood.
            const QRect shifted = from.translated(0, -moved);
            stops = stopsIn(root);
            if (auto* target = nearest(stops, shifted, move)) {
                focus(target, root);
                return true;
            }
            return false;
        }
    }
    if (auto* target = nearest(stops, from, move)) {
        focus(target, root);
        return true;
    }
    return false;
}

bool handleButtonKey(QWidget& button, QKeyEvent& event)
{
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    auto* root = button.window();
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (auto* pressable = qobject_cast<QAbstractButton*>(&button)) {
            pressable->click();
            return true;
        }
        return false;
    case Qt::Key_Up:
        moveKeyboardFocus(*root, FocusMove::up);
        return true;
    case Qt::Key_Down:
        moveKeyboardFocus(*root, FocusMove::down);
        return true;
    case Qt::Key_Left:
        moveKeyboardFocus(*root, FocusMove::left);
        return true;
    case Qt::Key_Right:
        moveKeyboardFocus(*root, FocusMove::right);
        return true;
    default:
        return false;
    }
}

} // namespace balcora
