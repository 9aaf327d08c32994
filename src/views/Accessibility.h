#pragma once

#include <QString>

class QWidget;

namespace balcora {

// Gives the widget an accessibility value (as in "Selecionado"), which plain widgets lack.
// The widget is announced as a button when it is one, otherwise as a single graphic element.
// Call it first in the widget's constructor: Qt caches the interface it makes on first use.
void setAccessibleValue(QWidget& widget, const QString& value);

// The value set with setAccessibleValue, or empty.
QString accessibleValue(const QWidget& widget);

// Makes a widget given a value with setAccessibleValue checkable, in the given state, so that
// screen readers announce a selection as selected rather than only read its value.
void setAccessibleChecked(QWidget& widget, bool checked);

} // namespace balcora
