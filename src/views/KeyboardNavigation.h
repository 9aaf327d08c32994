#pragma once

class QAbstractButton;
class QKeyEvent;
class QWidget;

namespace balcora {

// How the keyboard moves the focus among the panel's buttons: Tab and Shift+Tab in reading order
// (band by band, left to right; a list's rows in their order, seen or scrolled away), the arrow
// keys to the nearest button in that direction; a move past the last visible row of a list
// scrolls it, so the focused row is always in view.
enum class FocusMove { next, previous, up, down, left, right };

// A container of many buttons that the Tab order passes as one stop: Tab lands on its entry and
// the next Tab leaves it. Inside, the arrow keys move as the container lays its buttons out.
class KeyboardGroup {
public:
    virtual ~KeyboardGroup() = default;
    // Where Tab lands in the group.
    virtual QAbstractButton* keyboardEntry() const = 0;
    // The button an arrow leads to from one of the group's; none to leave the group that way.
    virtual QAbstractButton* keyboardNeighbour(const QAbstractButton& from, FocusMove move) const = 0;
};

// Whether the widget is one the keyboard can land on now: an enabled button that takes the focus
// from the keyboard and can be seen.
bool isKeyboardStop(const QWidget& widget);

// Moves the focus among the keyboard stops inside root, from the focused one (from none: to the
// first, or the last). Returns false when there is nowhere to go.
bool moveKeyboardFocus(QWidget& root, FocusMove move);

// For a focused button: the arrow keys move, Return and Enter press. True when handled.
bool handleButtonKey(QWidget& button, QKeyEvent& event);

} // namespace balcora
