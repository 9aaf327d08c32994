// Writes the files of a user profile for the session measurements: the store with a number of
// day records (three years of 100 items a day for 110,000) and, when asked, a finished setup.
//
//   seed_profile DATA_HOME CONFIG_HOME RECORDS setup-done|setup-pending
#include "platform/store/IcuCalendar.h"
#include "platform/store/PlistPreferences.h"
#include "storage/ActivityStore.h"
#include "storage/PreferencesMigration.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace balcora;

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s DATA_HOME CONFIG_HOME RECORDS setup-done|setup-pending\n", argv[0]);
        return 2;
    }
    const std::string dataHome = argv[1];
    const std::string configHome = argv[2];
    const long records = std::strtol(argv[3], nullptr, 10);
    const bool setupDone = std::string(argv[4]) == "setup-done";

    auto opened = ActivityStore::open(dataHome);
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().message.c_str());
        return 1;
    }
    auto store = std::move(opened).value();
    auto& context = store->mainContext();
    constexpr int keys = 100;
    for (int k = 0; k < keys; ++k) {
        const auto key = "site:host" + std::to_string(k) + ".example";
        const Category categories[] = { Category::production, Category::consumption, Category::pending };
        context.insert(std::make_shared<Activity>(key, key, categories[k % 3], 0));
    }
    const auto calendar = IcuCalendar::current();
    const auto now = Date::fromUnix(static_cast<double>(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count()));
    // Past days only, so that the figures of today start from nothing in every run.
    for (long i = 0; i < records; ++i) {
        const auto day = DayActivity::day(now - 86'400.0 * static_cast<double>(1 + i / keys), *calendar);
        const auto key = "site:host" + std::to_string(i % keys) + ".example";
        context.insert(std::make_shared<DayActivity>(day, key, static_cast<double>((i * 37) % 3'600)));
    }
    if (const auto error = context.save()) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 1;
    }
    // A read by day makes the index, as the first run of the program on an older file does.
    if (!context.fetchDayActivities(DayActivity::day(now, *calendar))) {
        std::fprintf(stderr, "cannot read a day\n");
        return 1;
    }

    PlistPreferences defaults(PreferencesMigration::domain, configHome);
    defaults.set("historySeededV1", PlistValue(true));
    if (setupDone)
        defaults.set("setupDoneV1", PlistValue(true));
    return 0;
}
