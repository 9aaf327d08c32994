#include "app/shell/StatusIcon.h"
#include "platform/linux/tray/StatusNotifierItem.h"
#include "platform/linux/tray/TrayFigures.h"
#include "views/Palette.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

namespace balcora {
namespace {

QGuiApplication& guiApplication()
{
    static int argc = 1;
    static char name[] = "app_shell_test";
    static char* argv[] = { name, nullptr };
    if (auto* existing = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return *existing;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static auto* app = new QGuiApplication(argc, argv);
    return *app;
}

bool near(QColor a, QColor b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the region that are opaque and of the ink's colour.
int inkPixels(const QImage& image, QColor ink, QRect region)
{
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y)
        for (int x = region.left(); x <= region.right(); ++x)
            count += image.pixelColor(x, y).alpha() == 255 && near(image.pixelColor(x, y), ink, 120);
    return count;
}

// The smallest rectangle holding every ink pixel from the column on.
QRect inkBounds(const QImage& image, QColor ink, int fromX = 0)
{
    QRect bounds;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() == 255 && near(image.pixelColor(x, y), ink, 120))
                bounds |= QRect(x, y, 1, 1);
    return bounds;
}

TEST(StatusIcon, DrawsTheSymbolInItsTintOnTransparency)
{
    const struct {
        StatusSymbol symbol;
        StatusTint tint;
        QPoint inside;   // on the glyph, 24-unit grid
        QPoint outside;  // beside it
    } cases[] = {
        { StatusSymbol::up, StatusTint::green, { 12, 5 }, { 4, 4 } },
        { StatusSymbol::down, StatusTint::red, { 12, 19 }, { 4, 19 } },
        { StatusSymbol::paused, StatusTint::secondary, { 8, 12 }, { 12, 12 } },
    };
    for (const auto& c : cases) {
        for (const int size : { 24, 48 }) {
            SCOPED_TRACE(size);
            const auto image = statusIcon(c.symbol, c.tint, size);
            ASSERT_EQ(image.size(), QSize(size, size));
            const double scale = size / 24.0;
            const auto at = [&](QPoint p) { return image.pixelColor(int(p.x() * scale), int(p.y() * scale)); };
            EXPECT_EQ(at(c.inside).rgb(), tintColor(c.tint).rgb());
            EXPECT_EQ(at(c.inside).alpha(), 255);
            EXPECT_EQ(at(c.outside).alpha(), 0);
        }
    }
}

TEST(StatusIcon, ArrowPointsTheWayOfTheShare)
{
    // The up arrow's head is at the top: its widest row is above the middle.
    const auto widestRow = [](const QImage& image) {
        int best = 0, bestWidth = -1;
        for (int y = 0; y < image.height(); ++y) {
            int width = 0;
            for (int x = 0; x < image.width(); ++x)
                width += image.pixelColor(x, y).alpha() > 128;
            if (width > bestWidth) {
                bestWidth = width;
                best = y;
            }
        }
        return best;
    };
    EXPECT_LT(widestRow(statusIcon(StatusSymbol::up, StatusTint::green, 48)), 24);
    EXPECT_GT(widestRow(statusIcon(StatusSymbol::down, StatusTint::red, 48)), 24);
}

TEST(FiguresIcon, InkReadsOnEveryTint)
{
    for (const auto tint : { StatusTint::green, StatusTint::red, StatusTint::secondary }) {
        SCOPED_TRACE(int(tint));
        EXPECT_GE(contrastRatio(figuresInk(tint), tintColor(tint)), 4.5);
    }
    EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
    EXPECT_EQ(figuresInk(StatusTint::green), QColor(Qt::black));
    EXPECT_EQ(figuresInk(StatusTint::red), QColor(Qt::white));
}

TEST(FiguresIcon, CarriesTheShareInInkOnABadgeOfTheTintAtEverySize)
{
    guiApplication();
    for (const int size : statusIconSizes()) {
        SCOPED_TRACE(size);
        for (const auto tint : { StatusTint::green, StatusTint::red }) {
            const auto image = statusFiguresIcon(tint, 75, size);
            ASSERT_EQ(image.size(), QSize(size, size));
            const auto ink = figuresInk(tint);
            // The badge shows the tint above the digits; its rounded corners stay transparent.
            EXPECT_TRUE(near(image.pixelColor(size / 2, size / 10), tintColor(tint))) << image.pixelColor(size / 2, size / 10).name().toStdString();
            EXPECT_LT(image.pixelColor(0, 0).alpha(), 128);
            // The digits are ink, well inside the badge and at least half its height.
            const auto bounds = inkBounds(image, ink);
            ASSERT_TRUE(bounds.isValid());
            EXPECT_GE(bounds.left(), 1);
            EXPECT_LE(bounds.right(), size - 2);
            EXPECT_GE(bounds.top(), 1);
            EXPECT_LE(bounds.bottom(), size - 2);
            EXPECT_GE(bounds.height(), size / 2);
        }
    }
}

TEST(FiguresIcon, EachDigitHasItsPlace)
{
    guiApplication();
    // Render known shares and compare the regions of the digits: 75 and 76 share their tens,
    // 75 and 15 their units; a different share never gives the same icon.
    for (const int size : { 22, 48 }) {
        SCOPED_TRACE(size);
        const auto ink = figuresInk(StatusTint::green);
        const auto at = [&](int share) { return statusFiguresIcon(StatusTint::green, share, size); };
        const auto bounds = inkBounds(at(75), ink);
        const QRect tens(bounds.left(), bounds.top(), bounds.width() / 2, bounds.height());
        const QRect units(bounds.left() + bounds.width() / 2 + 1, bounds.top(), bounds.width() / 2 - 1, bounds.height());
        EXPECT_EQ(at(75).copy(tens), at(76).copy(tens));
        EXPECT_NE(at(75).copy(units), at(76).copy(units));
        EXPECT_EQ(at(75).copy(units), at(15).copy(units));
        EXPECT_NE(at(75).copy(tens), at(15).copy(tens));
        EXPECT_GT(inkPixels(at(75), ink, tens), 4);
        EXPECT_GT(inkPixels(at(75), ink, units), 4);
    }
}

TEST(FiguresIcon, AHundredIsNarrowedNotShrunkAndNoDataIsADash)
{
    guiApplication();
    const auto ink = figuresInk(StatusTint::green);
    for (const int size : statusIconSizes()) {
        SCOPED_TRACE(size);
        const auto two = inkBounds(statusFiguresIcon(StatusTint::green, 75, size), ink);
        const auto three = inkBounds(statusFiguresIcon(StatusTint::green, 100, size), ink);
        EXPECT_NEAR(three.height(), two.height(), 1);
        EXPECT_GE(three.left(), 1);
        EXPECT_LE(three.right(), size - 2);

        const auto grey = figuresInk(StatusTint::secondary);
        const auto dash = inkBounds(statusFiguresIcon(StatusTint::secondary, std::nullopt, size), grey);
        ASSERT_TRUE(dash.isValid());
        EXPECT_GT(dash.width(), 2 * dash.height());
    }
}

TEST(FiguresIcon, TheStyleChoosesTheIcon)
{
    guiApplication();
    StatusPresentation presentation { StatusSymbol::up, StatusTint::green, "75/25", "", 75 };
    EXPECT_EQ(trayIcon(presentation, TrayFigures::label, 24), statusIcon(StatusSymbol::up, StatusTint::green, 24));
    EXPECT_EQ(trayIcon(presentation, TrayFigures::icon, 24),
              statusFiguresIcon(StatusTint::green, 75, 24));
}

#ifdef BALCORA_SCREENSHOT_DIR
TEST(FiguresIcon, SheetForReview)
{
    guiApplication();
    // Every size of a few figures on a light and a dark panel, four times enlarged.
    const struct {
        StatusSymbol symbol;
        StatusTint tint;
        std::optional<int> share;
    } rows[] = {
        { StatusSymbol::up, StatusTint::green, 75 },
        { StatusSymbol::up, StatusTint::green, 100 },
        { StatusSymbol::down, StatusTint::red, 8 },
        { StatusSymbol::paused, StatusTint::secondary, 42 },
        { StatusSymbol::up, StatusTint::secondary, std::nullopt },
    };
    int width = 0;
    for (const int size : statusIconSizes())
        width += size + 4;
    QImage sheet(width * 2 * 3, 5 * 68 * 3, QImage::Format_ARGB32);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.fillRect(QRect(0, 0, sheet.width() / 2, sheet.height()), QColor(240, 240, 240));
    painter.fillRect(QRect(sheet.width() / 2, 0, sheet.width() / 2, sheet.height()), QColor(40, 40, 44));
    painter.scale(3, 3);
    for (int row = 0; row < 5; ++row) {
        for (int panel = 0; panel < 2; ++panel) {
            int x = panel * width + 2;
            for (const int size : statusIconSizes()) {
                painter.drawImage(QPoint(x, row * 68 + 2),
                                  statusFiguresIcon(rows[row].tint, rows[row].share, size));
                x += size + 4;
            }
        }
    }
    painter.end();
    QDir().mkpath(QStringLiteral(BALCORA_SCREENSHOT_DIR));
    EXPECT_TRUE(sheet.save(QStringLiteral(BALCORA_SCREENSHOT_DIR "/tray-figures-icons.png")));
}
#endif

TEST(TrayFigures, TheHostDecidesUnlessThePreferenceDoes)
{
    const struct {
        const char* program;
        TrayFigures figures;
    } hosts[] = {
        { "gnome-shell", TrayFigures::label },
        { "ayatana-indicator-application-service", TrayFigures::label },
        { "ayatana-indicat", TrayFigures::label }, // the kernel's command name
        { "xapp-sn-watcher", TrayFigures::label },
        { "budgie-panel", TrayFigures::label },
        { "kded6", TrayFigures::icon },
        { "plasmashell", TrayFigures::icon },
        { "xfce4-panel", TrayFigures::icon },
        { "wrapper-2.0", TrayFigures::icon },
        { "lxqt-panel", TrayFigures::icon },
        { "waybar", TrayFigures::icon },
        { "snixembed", TrayFigures::icon },
        { "gnome-shel", TrayFigures::icon }, // not a cut name: too short
        { "", TrayFigures::icon },
    };
    for (const auto& host : hosts) {
        SCOPED_TRACE(host.program);
        EXPECT_EQ(trayFiguresForHost(host.program), host.figures);
    }
    EXPECT_EQ(trayFiguresPreference("label"), TrayFigures::label);
    EXPECT_EQ(trayFiguresPreference("icon"), TrayFigures::icon);
    EXPECT_EQ(trayFiguresPreference("Icon"), std::nullopt);
    EXPECT_EQ(trayFiguresPreference(""), std::nullopt);
}

TEST(SniPixmap, IsArgbInNetworkByteOrder)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0x11, 0x22, 0x33, 0x80));
    image.setPixel(1, 0, qRgba(0xAA, 0xBB, 0xCC, 0xFF));
    const auto pixmap = SniPixmap::fromImage(image);
    EXPECT_EQ(pixmap.width, 2);
    EXPECT_EQ(pixmap.height, 1);
    EXPECT_EQ(pixmap.bytes, QByteArray::fromHex("80112233FFAABBCC"));
}

} // namespace
} // namespace balcora
