#include "storage/ActivityStore.h"

#include "storage/LegacyStoreFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <thread>

namespace balcora {
namespace {

constexpr int activityKeys = 5;
constexpr int keptDays = 10;

std::string generationKey(int g) { return "app:g" + std::to_string(g); }
std::string dayKey(int g) { return "d" + std::to_string(g); }

// What the store holds after the writer's generation g: "app:gen" with g seconds and g saves;
// "app:k<i>" with g + i seconds; one "app:g<j>" per generation; day records of the last ten.
struct GenerationState {
    std::vector<std::pair<std::string, double>> activities;
    std::vector<std::pair<std::string, double>> days;
};

GenerationState expectedAfter(int g)
{
    GenerationState state;
    if (g == 0)
        return state;
    state.activities.emplace_back("app:gen", g);
    for (int i = 0; i < activityKeys; ++i)
        state.activities.emplace_back("app:k" + std::to_string(i), g + i);
    for (int j = 1; j <= g; ++j)
        state.activities.emplace_back(generationKey(j), j);
    for (int j = std::max(1, g - keptDays + 1); j <= g; ++j)
        state.days.emplace_back(dayKey(j), j);
    return state;
}

// The child: saves one generation after another, reporting each committed one on the pipe,
// until it is killed.
[[noreturn]] void runWriter(const std::filesystem::path& support, int report)
{
    auto opened = ActivityStore::open(support);
    if (!opened)
        _exit(3);
    auto& context = opened.value()->mainContext();
    std::map<std::string, std::shared_ptr<Activity>> activities;
    std::map<std::string, std::shared_ptr<DayActivity>> days;
    auto fetchedActivities = context.fetchActivities();
    auto fetchedDays = context.fetchDayActivities();
    if (!fetchedActivities || !fetchedDays)
        _exit(6);
    for (auto& activity : fetchedActivities.value())
        activities[activity->key()] = activity;
    for (auto& day : fetchedDays.value())
        days[day->key()] = day;

    int g = activities.count("app:gen") ? static_cast<int>(activities["app:gen"]->seconds()) : 0;
    for (;;) {
        ++g;
        if (!activities.count("app:gen")) {
            for (std::string key : { "app:gen", "app:k0", "app:k1", "app:k2", "app:k3", "app:k4" }) {
                activities[key] = std::make_shared<Activity>(key, key, Category::pending, 0);
                context.insert(activities[key]);
            }
        }
        activities["app:gen"]->setSeconds(g);
        for (int i = 0; i < activityKeys; ++i)
            activities["app:k" + std::to_string(i)]->setSeconds(g + i);
        auto fresh = std::make_shared<Activity>(generationKey(g), "generation", Category::production, g);
        context.insert(fresh);
        activities[fresh->key()] = fresh;
        auto day = std::make_shared<DayActivity>("2024-01-01", dayKey(g), g);
        context.insert(day);
        days[day->key()] = day;
        if (const auto old = days.find(dayKey(g - keptDays)); old != days.end()) {
            context.remove(old->second);
            days.erase(old);
        }
        if (context.save())
            _exit(4);
        if (write(report, &g, sizeof g) != sizeof g)
            _exit(5);
    }
}

int rounds()
{
    if (const char* text = std::getenv("BALCORA_STORE_KILLS"))
        return std::max(1, std::atoi(text));
    return 200;
}

TEST(ActivityStoreCrashTest, KilledWriterLeavesTheLastCommittedSave)
{
    fixtures::TempDir dir;
    const auto support = dir / "share";
    const auto file = support / "com.corvanth.balcora" / "Activities.store";
    const unsigned seed = std::random_device {}();
    RecordProperty("seed", static_cast<int>(seed));
    std::mt19937 random(seed);
    // Early kills land in creating and opening the store, later ones in saves.
    std::uniform_int_distribution<int> delayMicroseconds(0, 20000);

    const int total = rounds();
    int verified = 0;
    int midSave = 0;
    for (int round = 0; round < total; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(seed));
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipeEnds[0]);
            runWriter(support, pipeEnds[1]);
        }
        close(pipeEnds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the writer ended by itself: exit " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1) << ", signal "
            << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);

        int reported = verified;
        for (int g; read(pipeEnds[0], &g, sizeof g) == sizeof g;)
            reported = g;
        close(pipeEnds[0]);

        if (!std::filesystem::exists(file)) {
            ASSERT_EQ(reported, 0) << "a reported save vanished with the file";
            continue;
        }
        {
            fixtures::Database db(file, SQLITE_OPEN_READWRITE);
            ASSERT_EQ(db.value("PRAGMA integrity_check"), "ok");
        }

        auto opened = ActivityStore::open(support);
        ASSERT_TRUE(opened) << opened.error().message;
        auto& context = opened.value()->mainContext();
        const auto activities = context.fetchActivities().value();
        const auto days = context.fetchDayActivities().value();
        const int found = activities.empty() ? 0 : static_cast<int>(activities.front()->seconds());
        // The save in flight when the kill came may or may not have committed; nothing older may be lost.
        ASSERT_TRUE(found == reported || found == reported + 1) << "found " << found << ", reported " << reported;
        midSave += found == reported + 1;

        const auto expected = expectedAfter(found);
        std::vector<std::pair<std::string, double>> actualActivities;
        for (const auto& activity : activities)
            actualActivities.emplace_back(activity->key(), activity->seconds());
        std::vector<std::pair<std::string, double>> actualDays;
        for (const auto& day : days)
            actualDays.emplace_back(day->key(), day->seconds());
        ASSERT_EQ(actualActivities, expected.activities);
        ASSERT_EQ(actualDays, expected.days);
        if (found > 0) {
            ASSERT_EQ(activities.front()->storeState().version, found) << "one Z_OPT step per committed save";
        }
        verified = found;
    }
    RecordProperty("kills", total);
    RecordProperty("generations", verified);
    std::printf("%d kills, %d generations committed, %d kills after an unreported commit\n", total, verified, midSave);
}

} // namespace
} // namespace balcora
