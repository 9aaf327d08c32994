#pragma once

class QKeyEvent;
class QWidget;

namespace balcora {

// How the keyboard moves the focus among the panel's buttons: Tab and Shift+Tab in reading order
// (band by band, left to right), the arrow keys to the nearest button in that direction; a move
// past the last visible row of a list scrolls it one row.
enum class FocusMove { next, previous, up, down, left, right };

// Whether the widget is one the keyboard can land on now: an enabled button that takes the focus
// from the keyboard and can be seen.
bool isKeyboardStop(const QWidget& widget);

// Moves the focus among the keyboard stops inside root, from the focused one (from none: to the
// first, or the last). Returns false when there is nowhere to go.
bool moveKeyboardFocus(QWidget& root, FocusMove move);

// For a focused button: the arrow keys move, Return and Enter press. True when handled.
bool handleButtonKey(QWidget& button, QKeyEvent& event);

} // namespace balcora
