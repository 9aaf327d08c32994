#include "model/Category.h"

#include <gtest/gtest.h>

#include <string>

namespace balcora {
namespace {

TEST(CategoryTest, RawValuesRoundTripInDeclarationOrder)
{
    struct Case {
        Category category;
        const char* raw;
    };
    const Case cases[] = {
        { Category::production, "production" },
        { Category::consumption, "consumption" },
        { Category::pending, "pending" },
        { Category::ignored, "ignored" },
        { Category::neutral, "neutral" },
    };
    ASSERT_EQ(allCategories.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].raw);
        EXPECT_EQ(allCategories[i], cases[i].category);
        EXPECT_EQ(rawValue(cases[i].category), cases[i].raw);
        EXPECT_EQ(categoryFromRaw(cases[i].raw), cases[i].category);
    }
}

TEST(CategoryTest, TextThatNamesNoCategoryGivesNone)
{
    for (const char* raw : { "", "Production", "PENDING", "pending ", " neutral", "unknown", "ignore" }) {
        SCOPED_TRACE(std::string("\"") + raw + "\"");
        EXPECT_FALSE(categoryFromRaw(raw).has_value());
    }
}

} // namespace
} // namespace balcora
