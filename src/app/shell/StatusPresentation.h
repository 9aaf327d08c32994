#pragma once

#include <optional>
#include <string>

namespace balcora {

class Tracker;

// The tracker's figures the tray item shows.
struct StatusFigures {
    double production = 0;
    double consumption = 0;
    double pending = 0;
    bool paused = false;

    // Reads the cached totals and the paused flag.
    static StatusFigures of(Tracker& tracker);
};

// The arrow's colour: green, red or the secondary grey.
enum class StatusTint { green, red, secondary };

// The glyph drawn in the icon and put in front of the title.
enum class StatusSymbol { up, down, paused };

// What the tray item shows for a set of figures.
struct StatusPresentation {
    StatusSymbol symbol = StatusSymbol::up;
    StatusTint tint = StatusTint::secondary;
    std::string text;    // "75/25" or "—/—"
    std::string toolTip; // also the accessible name
    std::optional<int> share; // the production share as the text shows it, 0 to 100; none without data

    // Symbol, one space and the text: "↑ 75/25".
    std::string title() const;

    bool operator==(const StatusPresentation&) const = default;
};

// The title, colour and tooltip for the figures.
StatusPresentation statusPresentation(const StatusFigures& figures);

// "↑", "↓" or "Ⅱ".
std::string symbolText(StatusSymbol symbol);

// The same width as every title the item can show, for hosts that reserve room for the label.
std::string titleGuide();

} // namespace balcora
