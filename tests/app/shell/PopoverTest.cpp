#include "app/shell/Popover.h"

#include <gtest/gtest.h>

namespace balcora {
namespace {

TEST(PopoverPosition, SitsUnderOrOverTheItemInsideTheScreen)
{
    const QRect screen(0, 0, 1024, 768);
    const QSize size(Popover::contentWidth, Popover::contentHeight);
    const struct {
        const char* name;
        QRect anchor;
        QRect available;
        QPoint expected;
    } cases[] = {
        { "top panel with a strut: below the panel, centred on the click", { 500, 10, 1, 1 }, { 0, 28, 1024, 740 },
          { 500 - 160, 28 + Popover::gap } },
        { "panel without a strut: below the click", { 500, 10, 1, 1 }, screen, { 340, 11 + Popover::gap } },
        { "item rectangle known: below its bottom edge", { 600, 0, 24, 24 }, screen, { 611 - 160, 24 + Popover::gap } },
        { "near the right edge: kept on screen", { 1015, 10, 1, 1 }, { 0, 28, 1024, 740 },
          { 1024 - 320, 28 + Popover::gap } },
        { "near the left edge: kept on screen", { 5, 10, 1, 1 }, { 0, 28, 1024, 740 }, { 0, 28 + Popover::gap } },
        { "bottom panel: above it", { 500, 755, 1, 1 }, { 0, 0, 1024, 740 }, { 340, 740 - 352 - Popover::gap } },
        { "second screen to the right", { 1500, 10, 1, 1 }, { 1024, 28, 800, 572 },
          { 1340, 28 + Popover::gap } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect ownScreen = c.available.left() >= 1024 ? QRect(1024, 0, 800, 600) : screen;
        EXPECT_EQ(popoverPosition(c.anchor, ownScreen, c.available, size), c.expected);
    }
}

} // namespace
} // namespace balcora
