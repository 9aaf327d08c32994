#include "ViewsFixture.h"

#include "views/GridButtonStyle.h"

#include <QImage>

namespace balcora::test {
namespace {

TEST(GridButtonStyleTest, PressWinsOverHover)
{
    const struct {
        GridButtonBody body;
        double opacity;
    } cases[] = {
        { { true, true }, 0.14 },
        { { true, false }, 0.14 },
        { { false, true }, 0.06 },
        { { false, false }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pressed " << c.body.pressed << " hovered " << c.body.hovered);
        EXPECT_DOUBLE_EQ(GridButtonStyle::tintOpacity(c.body), c.opacity);
    }
}

class GridButtonTest : public ::testing::Test {
public:
    void SetUp() override
    {
        application();
        parent = std::make_unique<QWidget>();
        parent->resize(200, 100);
        button = new GridButton(parent.get());
        button->setGeometry(0, 0, 100, 100);
        QObject::connect(button, &QAbstractButton::clicked, [this] { ++clicks; });
        parent->show();
    }

    std::unique_ptr<QWidget> parent;
    GridButton* button = nullptr;
    int clicks = 0;
};

TEST_F(GridButtonTest, PressStaysTintedOutsideAndReleaseOutsideClearsIt)
{
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_TRUE(button->body().pressed);
    QTest::mouseMove(button, QPoint(150, 50));
    EXPECT_TRUE(button->body().pressed);
    EXPECT_DOUBLE_EQ(GridButtonStyle::tintOpacity(button->body()), 0.14);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(150, 50));
    EXPECT_FALSE(button->body().pressed);
    EXPECT_FALSE(button->body().hovered);
    EXPECT_EQ(clicks, 0);
}

TEST_F(GridButtonTest, IdleButtonLetsTheBackgroundThrough)
{
    const auto pixel = [this] {
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        button->render(&image, {}, {}, QWidget::DrawChildren);
        return image.pixelColor(50, 50);
    };
    EXPECT_EQ(pixel().alpha(), 0);
    enter(*button);
    EXPECT_TRUE(button->body().hovered);
    EXPECT_NEAR(pixel().alphaF(), 0.06, 0.01);
    leave(*button);
    EXPECT_EQ(pixel().alpha(), 0);
}

} // namespace
} // namespace balcora::test
