#include "model/Activity.h"

#include "model/RecordObserver.h"

#include <gtest/gtest.h>

#include <functional>

namespace balcora {
namespace {

TEST(ActivityTest, InitializerSetsTheGivenFieldsOnly)
{
    const Activity activity("site:youtube.com", "youtube.com", Category::consumption, 12.5);
    EXPECT_EQ(activity.key(), "site:youtube.com");
    EXPECT_EQ(activity.name(), "youtube.com");
    EXPECT_EQ(activity.categoryValue(), "consumption");
    EXPECT_EQ(activity.category(), Category::consumption);
    EXPECT_EQ(activity.seconds(), 12.5);
    EXPECT_FALSE(activity.lastUsedAt().has_value());
    EXPECT_FALSE(activity.previousCategoryValue().has_value());
}

TEST(ActivityTest, CategoryReadsUnknownRawValuesAsPending)
{
    struct Case {
        const char* raw;
        Category expected;
    };
    const Case cases[] = {
        { "production", Category::production },
        { "consumption", Category::consumption },
        { "ignored", Category::ignored },
        { "neutral", Category::neutral },
        { "pending", Category::pending },
        { "Production", Category::pending },
        { "", Category::pending },
        { "deleted", Category::pending },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.raw + "\"");
        Activity activity("app:org.gnome.TextEditor", "Text Editor", Category::production, 0);
        activity.setCategoryValue(c.raw);
        EXPECT_EQ(activity.category(), c.expected);
        EXPECT_EQ(activity.categoryValue(), c.raw);
    }
}

TEST(ActivityTest, SettingTheCategoryStoresOnlyItsRawValue)
{
    Activity activity("app:org.gnome.TextEditor", "Text Editor", Category::production, 0);
    activity.setCategoryValue("Production");
    activity.setPreviousCategoryValue("consumption");

    activity.setCategory(Category::neutral);
    EXPECT_EQ(activity.categoryValue(), "neutral");
    EXPECT_EQ(activity.category(), Category::neutral);
    EXPECT_EQ(activity.previousCategoryValue(), "consumption");

    activity.setCategory(Category::ignored);
    EXPECT_EQ(activity.categoryValue(), "ignored");
    EXPECT_EQ(activity.previousCategoryValue(), "consumption");
}

TEST(ActivityTest, SettingPendingOverAnUnknownRawValueIsAChange)
{
    // The accessor already reads pending, but the stored text is not "pending" yet.
    Activity activity("app:a", "A", Category::pending, 0);
    activity.setCategoryValue("Pending");
    RecordObserver observer;
    activity.storeState().observer = &observer;

    activity.setCategory(Category::pending);
    EXPECT_EQ(activity.categoryValue(), "pending");
    EXPECT_EQ(observer.changed.size(), 1u);
}

TEST(ActivityTest, SettersReportRealChangesOnly)
{
    struct Case {
        const char* name;
        std::function<void(Activity&)> change;
        std::size_t expectedReports;
    };
    const Case cases[] = {
        { "new key", [](Activity& a) { a.setKey("app:other"); }, 1 },
        { "same key", [](Activity& a) { a.setKey("app:org.gnome.TextEditor"); }, 0 },
        { "new name", [](Activity& a) { a.setName("Editor"); }, 1 },
        { "same name", [](Activity& a) { a.setName("Text Editor"); }, 0 },
        { "new category value", [](Activity& a) { a.setCategoryValue("neutral"); }, 1 },
        { "same category value", [](Activity& a) { a.setCategoryValue("pending"); }, 0 },
        { "new category", [](Activity& a) { a.setCategory(Category::consumption); }, 1 },
        { "same category", [](Activity& a) { a.setCategory(Category::pending); }, 0 },
        { "new seconds", [](Activity& a) { a.setSeconds(1); }, 1 },
        { "same seconds", [](Activity& a) { a.setSeconds(0); }, 0 },
        { "first use", [](Activity& a) { a.setLastUsedAt(Date::fromUnix(1700000000)); }, 1 },
        { "cleared use that was empty", [](Activity& a) { a.setLastUsedAt(std::nullopt); }, 0 },
        { "previous category", [](Activity& a) { a.setPreviousCategoryValue("production"); }, 1 },
        { "previous category stays empty", [](Activity& a) { a.setPreviousCategoryValue(std::nullopt); }, 0 },
        { "empty previous category is a value", [](Activity& a) { a.setPreviousCategoryValue(""); }, 1 },
        { "two changes",
          [](Activity& a) {
              a.setSeconds(2);
              a.setSeconds(3);
          },
          2 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Activity activity("app:org.gnome.TextEditor", "Text Editor", Category::pending, 0);
        RecordObserver observer;
        activity.storeState().observer = &observer;
        c.change(activity);
        EXPECT_EQ(observer.changed.size(), c.expectedReports);
        for (const auto* object : observer.changed)
            EXPECT_EQ(object, &activity);
    }
}

TEST(ActivityTest, ClearingAndRepeatingOptionalValues)
{
    Activity activity("app:a", "A", Category::pending, 0);
    RecordObserver observer;
    activity.storeState().observer = &observer;

    activity.setLastUsedAt(Date::fromUnix(1700000000));
    activity.setLastUsedAt(Date::fromUnix(1700000000));
    activity.setLastUsedAt(std::nullopt);
    activity.setPreviousCategoryValue("consumption");
    activity.setPreviousCategoryValue("consumption");
    activity.setPreviousCategoryValue(std::nullopt);
    EXPECT_EQ(observer.changed.size(), 4u);
    EXPECT_FALSE(activity.lastUsedAt().has_value());
    EXPECT_FALSE(activity.previousCategoryValue().has_value());
}

TEST(ActivityTest, ObserverSeesTheNewValue)
{
    Activity activity("app:a", "A", Category::pending, 0);
    RecordObserver observer;
    double seen = -1;
    observer.onChange = [&](ModelObject& object) { seen = static_cast<Activity&>(object).seconds(); };
    activity.storeState().observer = &observer;
    activity.setSeconds(42);
    EXPECT_EQ(seen, 42);
}

TEST(ActivityTest, ChangesWithoutObserverAreKeptSilently)
{
    Activity activity("app:a", "A", Category::pending, 0);
    activity.setSeconds(5);
    activity.setCategory(Category::production);
    EXPECT_EQ(activity.seconds(), 5);
    EXPECT_EQ(activity.categoryValue(), "production");
}

} // namespace
} // namespace balcora
