#include "app/shell/StatusIcon.h"
#include "app/shell/StatusNotifierItem.h"

#include <gtest/gtest.h>

namespace balcora {
namespace {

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
