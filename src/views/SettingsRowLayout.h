#pragma once

#include <QHBoxLayout>
#include <QWidget>

namespace balcora {

// The gap between the parts of a row.
inline constexpr int settingsRowSpacing = 8;

// The parts of a settings row side by side, with no margins of their own: the row's cell in the
// list has them.
inline QHBoxLayout* bareRow(QWidget* row)
{
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(settingsRowSpacing);
    return layout;
}

} // namespace balcora
