#include "platform/linux/wayland/PanelPlacement.h"
#include "platform/linux/wayland/SwayIpc.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace balcora {
namespace {

// Two outputs side by side; the right one has a panel along its top, the left one along its bottom.
const std::vector<OutputArea> outputs {
    { QRect(0, 0, 1280, 800), QRect(0, 0, 1280, 760) },
    { QRect(1280, 0, 1920, 1080), QRect(1280, 30, 1920, 1050) },
};

struct Call {
    QRect anchor;
    QRect screen;
    QRect workArea;
};

TEST(PanelPosition, TakesTheOutputOfTheAnchorElseTheTopRightOfThePointersElseTheFirst)
{
    const struct {
        const char* name;
        std::optional<QRect> anchor;
        std::optional<QPoint> pointer;
        Call expected;
    } cases[] = {
        { "anchor on the second output", QRect(2000, 10, 1, 1), QPoint(10, 10),
          { QRect(2000, 10, 1, 1), outputs[1].geometry, outputs[1].workArea } },
        { "anchor on the first output", QRect(600, 790, 1, 1), std::nullopt,
          { QRect(600, 790, 1, 1), outputs[0].geometry, outputs[0].workArea } },
        // Right above the work area at its right end, as an item at the end of a top panel.
        { "no anchor: the pointer's output", std::nullopt, QPoint(1500, 500),
          { QRect(3200 - 160, 29, 1, 1), outputs[1].geometry, outputs[1].workArea } },
        { "an anchor on no output counts as none", QRect(-500, -500, 1, 1), QPoint(1500, 500),
          { QRect(3200 - 160, 29, 1, 1), outputs[1].geometry, outputs[1].workArea } },
        { "neither: the first output", std::nullopt, std::nullopt,
          { QRect(1280 - 160, -1, 1, 1), outputs[0].geometry, outputs[0].workArea } },
        { "a pointer on no output: the first", std::nullopt, QPoint(-5, -5),
          { QRect(1280 - 160, -1, 1, 1), outputs[0].geometry, outputs[0].workArea } },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::optional<Call> call;
        const PanelWindow window { QStringLiteral("balcora"), QSize(320, 352), test.anchor,
                                   [&](const QRect& anchor, const QRect& screen, const QRect& workArea) {
                                       call = Call { anchor, screen, workArea };
                                       return QPoint(7, 9);
                                   } };
        EXPECT_EQ(panelPosition(window, outputs, test.pointer), QPoint(7, 9));
        ASSERT_TRUE(call.has_value());
        EXPECT_EQ(call->anchor, test.expected.anchor);
        EXPECT_EQ(call->screen, test.expected.screen);
        EXPECT_EQ(call->workArea, test.expected.workArea);
    }
}

TEST(PanelPosition, AnOutputWithoutAWorkAreaIsAllWorkAreaAndNoOutputsPlaceNothing)
{
    std::optional<QRect> area;
    const PanelWindow window { QStringLiteral("balcora"), QSize(320, 352), std::nullopt,
                               [&](const QRect&, const QRect&, const QRect& workArea) {
                                   area = workArea;
                                   return QPoint();
                               } };
    EXPECT_TRUE(panelPosition(window, { { QRect(0, 0, 800, 600), QRect() } }, std::nullopt).has_value());
    EXPECT_EQ(area, QRect(0, 0, 800, 600));
    EXPECT_FALSE(panelPosition(window, {}, QPoint()).has_value());
}

TEST(PanelPlacement, KnowsOnlyOurShownWindowByPidAndTitle)
{
    PanelPlacement placement;
    EXPECT_EQ(PanelPlacement::active(), &placement);
    EXPECT_EQ(placement.shownWindow(getpid(), QStringLiteral("balcora")), nullptr) << "nothing shown yet";

    placement.willShow(PanelWindow { QStringLiteral("balcora"), QSize(320, 352), std::nullopt, {} });
    EXPECT_NE(placement.shownWindow(getpid(), QStringLiteral("balcora")), nullptr);
    EXPECT_EQ(placement.shownWindow(getpid() + 1, QStringLiteral("balcora")), nullptr) << "another process";
    EXPECT_EQ(placement.shownWindow(getpid(), QStringLiteral("Ajustes do balcora")), nullptr) << "another window";

    placement.didHide();
    EXPECT_EQ(placement.shownWindow(getpid(), QStringLiteral("balcora")), nullptr);
}

TEST(SwayIpcMessages, SplitsWhatIsCompleteAndKeepsTheRest)
{
    const auto first = SwayIpc::encode(SwayIpc::getTree, QByteArrayLiteral("{\"id\":1}"));
    const auto second = SwayIpc::encode(SwayIpc::windowEvent, QByteArrayLiteral("{\"change\":\"new\"}"));
    ASSERT_EQ(first.size(), 14 + 8);
    EXPECT_TRUE(first.startsWith("i3-ipc"));

    auto buffer = first + second.left(10);
    auto messages = SwayIpc::decode(buffer);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, SwayIpc::getTree);
    EXPECT_EQ(messages[0].payload, QByteArrayLiteral("{\"id\":1}"));
    EXPECT_EQ(buffer, second.left(10)) << "half a message waits for the rest";

    buffer += second.mid(10);
    messages = SwayIpc::decode(buffer);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].type, SwayIpc::windowEvent);
    EXPECT_TRUE(buffer.isEmpty());
}

TEST(SwayIpcMessages, AStreamOutOfStepIsDropped)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        { "wrong magic", QByteArrayLiteral("i4-ipc\0\0\0\0\0\0\0\0") },
        { "a length no reply has", [] {
              auto bytes = SwayIpc::encode(SwayIpc::getTree, {});
              const std::uint32_t huge = 0xffffffffu;
              bytes.replace(6, 4, reinterpret_cast<const char*>(&huge), 4);
              return bytes;
          }() },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto buffer = test.bytes;
        EXPECT_TRUE(SwayIpc::decode(buffer).empty());
        EXPECT_TRUE(buffer.isEmpty());
    }
}

TEST(SwayIpcConnection, NoSocketNoConnection)
{
    EXPECT_EQ(SwayIpc::connect(""), nullptr);
    EXPECT_EQ(SwayIpc::connect("/nonexistent/sway-ipc.sock"), nullptr);
    EXPECT_EQ(SwayIpc::connect(std::string(200, 'x')), nullptr) << "longer than a socket path may be";
}

} // namespace
} // namespace balcora
