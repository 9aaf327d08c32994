#include "ViewsFixture.h"

#include "views/Palette.h"

#include <QImage>
#include <QToolTip>

namespace balcora::test {
namespace {

struct Greys {
    ColorScheme scheme;
    double background, foreground, muted, rule, empty;
};

TEST(PaletteTest, GreysFollowTheScheme)
{
    const Greys cases[] = {
        // The dark hairlines are light enough to be seen;
        // the empty history squares keep the darker grey.
        { ColorScheme::dark, 0.063, 0.9, 0.43, 0.38, 0.125 },
        { ColorScheme::light, 0.98, 0.12, 0.53, 0.89, 0.89 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme == ColorScheme::dark ? "dark" : "light");
        const Palette palette(c.scheme);
        const std::pair<QColor, double> fields[] = {
            { palette.background, c.background },
            { palette.foreground, c.foreground },
            { palette.muted, c.muted },
            { palette.rule, c.rule },
            { palette.empty, c.empty },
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

TEST(PaletteTest, TheDarkSchemeReachesWcagAa)
{
    const Palette dark(ColorScheme::dark);
    // The background of a push button in a dark desktop theme.
    const QColor darkButton = darkPalette().color(QPalette::Button);
    const struct {
        const char* what;
        QColor colour;
        QColor background;
        double minimum; // 4.5 for text, 3 for graphics
    } cases[] = {
        { "hairlines", dark.rule, dark.background, 3 },
        { "unselected arrows", dark.unselectedArrow, dark.background, 3 },
        { "days with only pending time", dark.pendingDay, dark.background, 3 },
        { "days with only pending time beside empty ones", dark.pendingDay, dark.empty, 3 },
        { "the text of the red button", dark.destructiveText, darkButton, 4.5 },
        { "red text on the panel", dark.destructiveText, dark.background, 4.5 },
        { "text", dark.foreground, dark.background, 4.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(contrastRatio(c.colour, c.background), c.minimum);
    }
    // The red keeps its hue; the accents themselves do not change.
    EXPECT_NEAR(dark.destructiveText.hslHueF(), Palette::red().hslHueF(), 0.005);
    EXPECT_EQ(Palette(ColorScheme::light).destructiveText, Palette::red());
    // The light scheme keeps its look.
    EXPECT_EQ(Palette(ColorScheme::light).unselectedArrow.alphaF(), 0.6f);
    EXPECT_NEAR(Palette(ColorScheme::light).pendingDay.alphaF(), 0.35, 1e-3);

    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21, 1e-6);
    EXPECT_NEAR(contrastRatio(withOpacity(Qt::black, 0.5), Qt::white), contrastRatio(QColor(128, 128, 128), Qt::white), 0.05);
}

TEST(PaletteTest, ToolTipsFollowTheDesktopsColours)
{
    application();
    const auto saved = QApplication::palette();
    auto dark = darkPalette();
    dark.setColor(QPalette::ToolTipBase, QColor(255, 255, 220));
    dark.setColor(QPalette::ToolTipText, Qt::black);
    QApplication::setPalette(dark);
    followSchemeInToolTips();
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), dark.color(QPalette::Window));
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipText), dark.color(QPalette::WindowText));
    // A later change of the desktop's colours reaches the tooltips too.
    QApplication::setPalette(saved);
    QCoreApplication::processEvents();
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), saved.color(QPalette::Window));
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
