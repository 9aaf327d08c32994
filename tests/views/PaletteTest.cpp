#include "ViewsFixture.h"

#include "views/Palette.h"

#include <QImage>

namespace balcora::test {
namespace {

struct Greys {
    ColorScheme scheme;
    double background, foreground, muted, rule;
};

TEST(PaletteTest, GreysFollowTheScheme)
{
    const Greys cases[] = {
        { ColorScheme::dark, 0.063, 0.9, 0.43, 0.125 },
        { ColorScheme::light, 0.98, 0.12, 0.53, 0.89 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme == ColorScheme::dark ? "dark" : "light");
        const Palette palette(c.scheme);
        const std::pair<QColor, double> fields[] = {
            { palette.background, c.background },
            { palette.foreground, c.foreground },
            { palette.muted, c.muted },
            { palette.rule, c.rule },
        };
        for (const auto& [color, grey] : fields) {
            EXPECT_NEAR(color.redF(), grey, 1e-3);
            EXPECT_NEAR(color.greenF(), grey, 1e-3);
            EXPECT_NEAR(color.blueF(), grey, 1e-3);
            EXPECT_EQ(color.alphaF(), 1.0f);
        }
    }
    EXPECT_EQ(Palette::green(), QColor::fromRgbF(0.25f, 0.76f, 0.29f));
    EXPECT_EQ(Palette::red(), QColor::fromRgbF(0.82f, 0.14f, 0.23f));
}

class PaletteSwitchTest : public ViewsFixture {};

TEST_F(PaletteSwitchTest, DesktopSchemeChangeRepaintsThePanelWithoutRestart)
{
    makePanel();
    const auto backgroundAt = [this] { return panel->grab().toImage().pixel(300, 250); };
    EXPECT_EQ(backgroundAt(), Palette(ColorScheme::light).background.rgb());
    EXPECT_EQ(colorSchemeOf(*panel), ColorScheme::light);

    panel->setPalette(darkPalette());
    EXPECT_EQ(colorSchemeOf(*panel), ColorScheme::dark);
    EXPECT_EQ(backgroundAt(), Palette(ColorScheme::dark).background.rgb());
    // The ratio bar's accent stays the same in both schemes.
    spend("org.gnome.Terminal", 600, Category::production);
    EXPECT_EQ(panel->grab().toImage().pixel(10, 43), Palette::green().rgb());
}

} // namespace
} // namespace balcora::test
