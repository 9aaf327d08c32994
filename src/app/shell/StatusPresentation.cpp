#include "app/shell/StatusPresentation.h"

#include "app/shell/Texts.h"
#include "model/Category.h"
#include "model/Values.h"
#include "tracker/Tracker.h"

#include <cstdio>

namespace balcora {

namespace {

// Rounds the way the printf family does, so the two shares may not add up to 100.
template <typename... Args>
std::string format(std::string_view pattern, Args... values)
{
    const std::string terminated(pattern);
    char buffer[64];
    const int length = std::snprintf(buffer, sizeof buffer, terminated.c_str(), values...);
    if (length < 0)
        return {};
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(length), sizeof buffer - 1));
}

} // namespace

StatusFigures StatusFigures::of(Tracker& tracker)
{
    return StatusFigures {
        .production = tracker.total(Category::production),
        .consumption = tracker.total(Category::consumption),
        .pending = tracker.total(Category::pending),
        .paused = tracker.paused().get(),
    };
}

std::string StatusPresentation::title() const { return symbolText(symbol) + " " + text; }

std::string symbolText(StatusSymbol symbol)
{
    switch (symbol) {
    case StatusSymbol::up:
        return std::string(shell::texts::upSymbol);
    case StatusSymbol::down:
        return std::string(shell::texts::downSymbol);
    case StatusSymbol::paused:
        return std::string(shell::texts::pausedSymbol);
    }
    return {};
}

std::string titleGuide() { return std::string(shell::texts::upSymbol) + " 00/00"; }

StatusPresentation statusPresentation(const StatusFigures& figures)
{
    namespace texts = shell::texts;
    const double total = figures.production + figures.consumption;
    StatusPresentation presentation;
    std::string shares;
    if (total > 0) {
        const double share = figures.production / total;
        presentation.text = format(texts::shareFormat, share * 100, (1 - share) * 100);
        presentation.share = std::stoi(format("%.0f", share * 100));
        if (figures.paused) {
            presentation.symbol = StatusSymbol::paused;
            presentation.tint = StatusTint::secondary;
        } else if (share >= 0.5) {
            presentation.symbol = StatusSymbol::up;
            presentation.tint = StatusTint::green;
        } else {
            presentation.symbol = StatusSymbol::down;
            presentation.tint = StatusTint::red;
        }
        shares = format(texts::toolTipShares, share * 100, (1 - share) * 100);
    } else {
        presentation.text = std::string(texts::noShares);
        presentation.symbol = figures.paused ? StatusSymbol::paused : StatusSymbol::up;
        presentation.tint = StatusTint::secondary;
        shares = std::string(texts::toolTipNoData);
    }

    presentation.toolTip = std::string(texts::toolTipPrefix) + shares + std::string(texts::separator)
        + duration(figures.production + figures.consumption + figures.pending);
    if (figures.paused)
        presentation.toolTip += texts::toolTipPaused;
    presentation.toolTip += texts::toolTipHint;
    return presentation;
}

} // namespace balcora
