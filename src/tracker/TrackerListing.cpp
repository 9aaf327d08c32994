#include "tracker/Tracker.h"

#include <algorithm>
#include <cmath>

namespace balcora {

namespace {

constexpr double briefSeconds = 60;
constexpr double briefVisibleSeconds = 300;

std::size_t categoryIndex(Category category) { return static_cast<std::size_t>(category); }

// Greatest seconds first, then keys in ascending order.
bool bySecondsThenKey(const std::shared_ptr<Activity>& a, const std::shared_ptr<Activity>& b)
{
    if (a->seconds() != b->seconds())
        return a->seconds() > b->seconds();
    return a->key() < b->key();
}

} // namespace

double Tracker::total(Category category)
{
    if (!m_totalsCache) {
        std::array<double, allCategories.size()> sums {};
        for (const auto& activity : m_activities.get()) {
            if (isEligible(*activity))
                sums[categoryIndex(activity->category())] += activity->seconds();
        }
        m_totalsCache = sums;
    }
    return (*m_totalsCache)[categoryIndex(category)];
}

bool Tracker::passesBriefItemFilter(const Activity& activity, Date now)
{
    if (!isEligible(activity))
        return false;
    if (activity.categoryValue() == rawValue(Category::ignored))
        return false;
    const auto& active = m_activeKey.get();
    const bool isActive = active && *active == activity.key();
    if (!(activity.seconds() > 0))
        return isActive;
    if (m_showAllActivities.get() || isActive || activity.seconds() >= briefSeconds)
        return true;
    return activity.lastUsedAt() && now - *activity.lastUsedAt() < briefVisibleSeconds;
}

const Tracker::ActivityList& Tracker::sorted()
{
    const auto now = m_services.dateNow();
    const auto second = static_cast<std::int64_t>(std::trunc(now.unixSeconds()));
    if (m_rowsCache && m_rowsCache->revision == m_revision.get() && m_rowsCache->all == m_showAllActivities.get()
        && m_rowsCache->second == second)
        return m_rowsCache->rows;

    ActivityList rows;
    for (const auto& activity : m_activities.get()) {
        if (passesBriefItemFilter(*activity, now))
            rows.push_back(activity);
    }
    std::stable_sort(rows.begin(), rows.end(), bySecondsThenKey);
    if (const auto& active = m_activeKey.get()) {
        const auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& a) { return a->key() == *active; });
        if (it != rows.end() && it != rows.begin())
            std::rotate(rows.begin(), it, it + 1);
    }
    m_rowsCache = RowsCache { m_revision.get(), m_showAllActivities.get(), second, std::move(rows) };
    return m_rowsCache->rows;
}

Tracker::ActivityList Tracker::classifiableActivities()
{
    ActivityList list;
    for (const auto& activity : m_activities.get()) {
        if (isEligible(*activity))
            list.push_back(activity);
    }
    return list;
}

Tracker::ActivityList Tracker::unmonitored()
{
    auto list = classifiableActivities();
    std::erase_if(list, [](const auto& a) { return a->categoryValue() != rawValue(Category::ignored); });
    std::stable_sort(list.begin(), list.end(), bySecondsThenKey);
    return list;
}

void Tracker::classify(const std::shared_ptr<Activity>& row, Category category)
{
    // The caller's pointer may live in the rows cache, which the transition below empties.
    const auto activity = row; // NOLINT(performance-unnecessary-copy-initialization): keeps it alive
    if (!activity)
        return;
    const auto old = activity->categoryValue();
    transition(m_accumulator.focus);
    if (category == Category::ignored && activity->categoryValue() != rawValue(Category::ignored))
        activity->setPreviousCategoryValue(activity->categoryValue());
    activity->setCategory(category);
    // The tick's transition below may keep the totals, which still hold the old category.
    clearListingCaches();
    refreshFocus();
    if (category != Category::ignored && old == rawValue(Category::ignored))
        queryBrowser();
    save();
}

void Tracker::selectClassification(const std::shared_ptr<Activity>& activity, Category category)
{
    if (!activity)
        return;
    if ((category == Category::production || category == Category::consumption) && activity->category() != category)
        classify(activity, category);
}

void Tracker::resumeMonitoring(const std::shared_ptr<Activity>& activity)
{
    if (!activity || activity->categoryValue() != rawValue(Category::ignored))
        return;
    auto restored = Category::pending;
    if (const auto& previous = activity->previousCategoryValue()) {
        if (const auto category = categoryFromRaw(*previous); category && *category != Category::ignored)
            restored = *category;
    }
    classify(activity, restored);
}

void Tracker::setSitesEnabled(const std::string& entryID, bool enabled)
{
    auto browsers = m_disabledBrowsers.get();
    if (enabled)
        browsers.erase(entryID);
    else
        browsers.insert(entryID);
    setDisabledBrowsers(std::move(browsers));
}

} // namespace balcora
