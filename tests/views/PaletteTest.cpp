#include "ViewsFixture.h"

#include "views/Palette.h"

#include <QImage>
#include <QToolTip>

namespace balcora::test {
namespace {

struct Greys {
    ColorScheme scheme;
    double background, foreground, muted, mutedGraphic, rule, empty;
};

TEST(PaletteTest, GreysFollowTheScheme)
{
    const Greys cases[] = {
        // The dark hairlines are light enough to be seen; the empty history squares keep the
        // darker grey. Secondary text is darker (light) or lighter (dark) than the idle symbols.
        { ColorScheme::dark, 0.063, 0.9, 0.5, 0.43, 0.38, 0.125 },
        { ColorScheme::light, 0.98, 0.12, 0.45, 0.53, 0.89, 0.89 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scheme == ColorScheme::dark ? "dark" : "light");
        const Palette palette(c.scheme);
        const std::pair<QColor, double> fields[] = {
            { palette.background, c.background },
            { palette.foreground, c.foreground },
            { palette.muted, c.muted },
            { palette.mutedGraphic, c.mutedGraphic },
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

TEST(PaletteTest, TextReachesWcagAaInBothSchemesAndTheDarkGraphicsTheirs)
{
    const Palette dark(ColorScheme::dark);
    const Palette light(ColorScheme::light);
    // The background of a push button in a dark desktop theme.
    const QColor darkButton = darkPalette().color(QPalette::Button);
    const struct {
        const char* what;
        QColor colour;
        QColor background;
        double minimum; // 4.5 for text, 3 for graphics
    } cases[] = {
        { "dark: hairlines", dark.rule, dark.background, 3 },
        { "dark: unselected arrows", dark.unselectedArrow, dark.background, 3 },
        { "dark: idle symbols", dark.mutedGraphic, dark.background, 3 },
        { "dark: days with only pending time", dark.pendingDay, dark.background, 3 },
        { "dark: days with only pending time beside empty ones", dark.pendingDay, dark.empty, 3 },
        { "dark: the text of the red button", dark.destructiveText, darkButton, 4.5 },
        { "dark: red text on the panel", dark.destructiveText, dark.background, 4.5 },
        { "dark: text", dark.foreground, dark.background, 4.5 },
        { "dark: secondary text", dark.muted, dark.background, 4.5 },
        { "dark: the production share", dark.productionText, dark.background, 4.5 },
        { "dark: the consumption share", dark.consumptionText, dark.background, 4.5 },
        { "light: text", light.foreground, light.background, 4.5 },
        { "light: secondary text", light.muted, light.background, 4.5 },
        { "light: the production share", light.productionText, light.background, 4.5 },
        { "light: the consumption share", light.consumptionText, light.background, 4.5 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_GE(contrastRatio(c.colour, c.background), c.minimum);
    }
    // Before: the figures these colours replace.
    EXPECT_LT(contrastRatio(Palette::red(), dark.background), 4.5);
    EXPECT_LT(contrastRatio(Palette::green(), light.background), 4.5);
    EXPECT_LT(contrastRatio(dark.mutedGraphic, dark.background), 4.5);
    EXPECT_LT(contrastRatio(light.mutedGraphic, light.background), 4.5);

    // Text in an accent keeps the accent's hue; the accents themselves do not change.
    const std::pair<QColor, QColor> hues[] = {
        { dark.destructiveText, Palette::red() },   { dark.consumptionText, Palette::red() },
        { light.consumptionText, Palette::red() },  { dark.productionText, Palette::green() },
        { light.productionText, Palette::green() },
    };
    for (const auto& [shade, accent] : hues)
        EXPECT_NEAR(shade.hslHueF(), accent.hslHueF(), 0.005) << shade.name().toStdString();
    EXPECT_EQ(light.destructiveText, Palette::red());
    // The light scheme keeps the look of its graphics.
    EXPECT_EQ(light.unselectedArrow.alphaF(), 0.6f);
    EXPECT_NEAR(light.pendingDay.alphaF(), 0.35, 1e-3);
    EXPECT_EQ(light.unselectedArrow.rgb(), light.mutedGraphic.rgb());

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

// Counts the pixels of exactly the colour.
int pixelsOf(const QImage& image, const QColor& colour)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == colour.rgb() ? 1 : 0;
    }
    return count;
}

TEST_F(PaletteSwitchTest, TheSharesAreDrawnInTheSchemesTextShadesOfTheAccents)
{
    spend("org.gnome.Terminal", 600, Category::production);
    spend("org.gnome.Games", 200, Category::consumption);
    makePanel();
    for (const auto scheme : { ColorScheme::light, ColorScheme::dark }) {
        SCOPED_TRACE(scheme == ColorScheme::dark ? "dark" : "light");
        panel->setPalette(scheme == ColorScheme::dark ? darkPalette() : QApplication::palette());
        const Palette palette(scheme);
        const struct {
            const char* block;
            QColor text;
            QColor accent;
        } blocks[] = {
            { "metricProduction", palette.productionText, Palette::green() },
            { "metricConsumption", palette.consumptionText, Palette::red() },
        };
        for (const auto& b : blocks) {
            SCOPED_TRACE(b.block);
            const auto image = find(b.block).grab().toImage();
            EXPECT_GT(pixelsOf(image, b.text), 0);
            if (b.text != b.accent) {
                EXPECT_EQ(pixelsOf(image, b.accent), 0);
            }
        }
    }
}

} // namespace
} // namespace balcora::test
