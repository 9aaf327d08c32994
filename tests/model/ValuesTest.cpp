#include "model/Values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace balcora {
namespace {

const Focus editor { "app:org.gnome.TextEditor", "Text Editor", false };
const Focus video { "site:youtube.com", "youtube.com", false };

TEST(TimeAccumulatorTest, HandsBackThePreviousFocusAndTheTimeSinceIt)
{
    struct Step {
        std::optional<Focus> to;
        double now;
        std::optional<std::pair<std::string, double>> expected;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    using Result = std::pair<std::string, double>;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        { "first sample gives nothing", { { editor, 10, std::nullopt } } },
        { "elapsed time goes to the previous focus",
          { { editor, 10, std::nullopt }, { video, 12.5, Result { editor.key, 2.5 } },
            { video, 13.5, Result { video.key, 1 } } } },
        { "clock going back gives zero",
          { { editor, 10, std::nullopt }, { video, 9, Result { editor.key, 0 } },
            { video, 10, Result { video.key, 1 } } } },
        { "losing the focus ends the previous one",
          { { editor, 10, std::nullopt }, { std::nullopt, 15, Result { editor.key, 5 } },
            { video, 20, std::nullopt }, { video, 21, Result { video.key, 1 } } } },
        { "no upper bound", { { editor, 10, std::nullopt }, { editor, 1e6 + 10, Result { editor.key, 1e6 } } } },
        { "undefined difference gives zero",
          { { editor, 10, std::nullopt }, { editor, nan, Result { editor.key, 0 } },
            { editor, 12, Result { editor.key, 0 } }, { editor, 13, Result { editor.key, 1 } } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimeAccumulator accumulator;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const auto& step = c.steps[i];
            EXPECT_EQ(accumulator.advance(step.to, step.now), step.expected);
            EXPECT_EQ(accumulator.focus, step.to);
            ASSERT_TRUE(accumulator.last.has_value());
            if (!std::isnan(step.now)) {
                EXPECT_EQ(*accumulator.last, step.now);
            }
        }
    }
}

TEST(TimeAccumulatorTest, NeedsBothAFocusAndATime)
{
    TimeAccumulator onlyFocus { editor, std::nullopt };
    EXPECT_EQ(onlyFocus.advance(video, 10), std::nullopt);
    EXPECT_EQ(onlyFocus.focus, video);
    EXPECT_EQ(onlyFocus.last, 10);

    TimeAccumulator onlyTime { std::nullopt, 5.0 };
    EXPECT_EQ(onlyTime.advance(video, 10), std::nullopt);
    EXPECT_EQ(onlyTime.advance(video, 11), (std::pair<std::string, double> { video.key, 1 }));
}

TEST(DurationTest, ClockStyleText)
{
    struct Case {
        double seconds;
        const char* expected;
    };
    const Case cases[] = {
        { 0, "0:00" },
        { 59, "0:59" },
        { 59.9, "0:59" },
        { 60, "1:00" },
        { 61, "1:01" },
        { 600, "10:00" },
        { 3599, "59:59" },
        { 3599.99, "59:59" },
        { 3600, "1:00:00" },
        { 3661, "1:01:01" },
        { 86399, "23:59:59" },
        { 90061, "25:01:01" },
        { 360000, "100:00:00" },
        { -5, "0:00" },
        { -0.5, "0:00" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(duration(c.seconds), c.expected);
    }
}

TEST(DurationTest, NumbersNoCallerPassesStillGiveText)
{
    EXPECT_EQ(duration(std::numeric_limits<double>::quiet_NaN()), "0:00");
    EXPECT_EQ(duration(-std::numeric_limits<double>::infinity()), "0:00");
    EXPECT_FALSE(duration(std::numeric_limits<double>::infinity()).empty());
    EXPECT_FALSE(duration(1e300).empty());
}

} // namespace
} // namespace balcora
