#pragma once

#include "base/Date.h"
#include "platform/Scheduler.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace balcora {

// A scheduler on virtual time: nothing runs until the test advances the clock or drains the queues.
// It also owns the virtual monotonic and wall clocks.
class SimScheduler final : public Scheduler {
public:
    explicit SimScheduler(Date wallStart = Date::fromUnix(1'700'000'000), double monotonicStart = 1000);
    ~SimScheduler() override;

    std::shared_ptr<Timer> scheduleTimer(double interval, TimerRepeat repeat, double tolerance,
                                         std::function<void()> block) override;
    void postToMain(std::function<void()> block) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label) override;
    void runInBackground(std::function<void()> block) override;

    double now() const { return m_monotonic; }
    Date dateNow() const { return m_wall; }
    std::function<double()> monotonicClock() const;
    std::function<Date()> wallClock() const;

    // Moves both clocks forward, firing every timer that falls due, in time order, and running
    // the main queue after each.
    void advance(double seconds);

    // The main thread is blocked: both clocks move on and no timer fires; overdue timers fire
    // once at the next advance, as on a busy event loop.
    void stall(double seconds);

    // The machine sleeps: the wall clock moves on, the monotonic clock and the timers stand still.
    void sleepMachine(double seconds);

    // Moves the wall clock alone (a clock change or time-zone jump).
    void shiftWallClock(double seconds);

    // Runs the main queue until it is empty.
    void runMainQueue();

    // Runs every queued background block, then the main queue, until nothing is left.
    void drainAll();

    // Labels of the serial queues made so far.
    const std::vector<std::string>& queueLabels() const { return m_queueLabels; }

    // Live timers, and the one due next.
    std::size_t activeTimerCount() const;
    std::optional<double> nextFireTime() const;
    // Tolerance and interval of the live timers, for tests of how they were asked for.
    struct TimerInfo {
        double interval;
        double tolerance;
        TimerRepeat repeat;
        double fireAt;
    };
    std::vector<TimerInfo> activeTimers() const;

    // Number of blocks waiting on background queues.
    std::size_t pendingBackgroundBlocks() const;

private:
    class SimTimer;
    class SimQueue;
    struct Entry {
        std::weak_ptr<SimTimer> timer;
    };
    bool fireNextDue(double until);
    bool runOneBackgroundBlock();

    double m_monotonic;
    Date m_wall;
    std::uint64_t m_sequence = 0;
    std::vector<std::shared_ptr<SimTimer>> m_timers;
    std::deque<std::function<void()>> m_main;
    std::vector<std::weak_ptr<SimQueue>> m_queues;
    std::shared_ptr<SimQueue> m_global;
    std::vector<std::string> m_queueLabels;
};

} // namespace balcora
