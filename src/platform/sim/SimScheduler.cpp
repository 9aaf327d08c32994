#include "platform/sim/SimScheduler.h"

#include <algorithm>
#include <limits>

namespace balcora {

class SimScheduler::SimTimer final : public Timer {
public:
    SimTimer(double interval, TimerRepeat repeat, double tolerance, double fireAt, std::uint64_t sequence,
             std::function<void()> block)
        : interval(interval), repeat(repeat), tolerance(tolerance), fireAt(fireAt), sequence(sequence),
          block(std::move(block))
    {
    }
    void invalidate() override
    {
        valid = false;
        block = nullptr;
    }
    bool isValid() const override { return valid; }

    double interval;
    TimerRepeat repeat;
    double tolerance;
    double fireAt;
    std::uint64_t sequence;
    std::function<void()> block;
    bool valid = true;
};

class SimScheduler::SimQueue final : public SerialQueue {
public:
    void async(std::function<void()> block) override { blocks.push_back(std::move(block)); }
    std::deque<std::function<void()>> blocks;
};

SimScheduler::SimScheduler(Date wallStart, double monotonicStart)
    : m_monotonic(monotonicStart), m_wall(wallStart), m_global(std::make_shared<SimQueue>())
{
}

SimScheduler::~SimScheduler() = default;

std::shared_ptr<Timer> SimScheduler::scheduleTimer(double interval, TimerRepeat repeat, double tolerance,
                                                   std::function<void()> block)
{
    auto timer = std::make_shared<SimTimer>(interval, repeat, tolerance, m_monotonic + std::max(0.0, interval),
                                            m_sequence++, std::move(block));
    m_timers.push_back(timer);
    return timer;
}

void SimScheduler::postToMain(std::function<void()> block) { m_main.push_back(std::move(block)); }

std::shared_ptr<SerialQueue> SimScheduler::makeSerialQueue(const std::string& label)
{
    auto queue = std::make_shared<SimQueue>();
    m_queues.push_back(queue);
    m_queueLabels.push_back(label);
    return queue;
}

void SimScheduler::runInBackground(std::function<void()> block) { m_global->async(std::move(block)); }

std::function<double()> SimScheduler::monotonicClock() const
{
    return [this] { return m_monotonic; };
}

std::function<Date()> SimScheduler::wallClock() const
{
    return [this] { return m_wall; };
}

void SimScheduler::runMainQueue()
{
    while (!m_main.empty()) {
        auto block = std::move(m_main.front());
        m_main.pop_front();
        if (block)
            block();
    }
}

bool SimScheduler::runOneBackgroundBlock()
{
    auto runFrom = [](SimQueue& queue) {
        if (queue.blocks.empty())
            return false;
        auto block = std::move(queue.blocks.front());
        queue.blocks.pop_front();
        if (block)
            block();
        return true;
    };
    if (runFrom(*m_global))
        return true;
    for (const auto& weak : m_queues) {
        if (auto queue = weak.lock(); queue && runFrom(*queue))
            return true;
    }
    return false;
}

void SimScheduler::drainAll()
{
    for (;;) {
        runMainQueue();
        if (!runOneBackgroundBlock())
            break;
    }
    runMainQueue();
}

bool SimScheduler::fireNextDue(double until)
{
    m_timers.erase(std::remove_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return !t->valid; }),
                   m_timers.end());
    std::shared_ptr<SimTimer> next;
    for (const auto& timer : m_timers) {
        if (timer->fireAt > until)
            continue;
        if (!next || timer->fireAt < next->fireAt || (timer->fireAt == next->fireAt && timer->sequence < next->sequence))
            next = timer;
    }
    if (!next)
        return false;
    const double step = next->fireAt - m_monotonic;
    if (step > 0) {
        m_monotonic = next->fireAt;
        m_wall = m_wall + step;
    }
    auto block = next->block;
    if (next->repeat == TimerRepeat::repeating && next->interval > 0) {
        next->fireAt += next->interval;
        if (next->fireAt <= m_monotonic)
            next->fireAt = m_monotonic + next->interval;
        next->sequence = m_sequence++;
    } else {
        next->invalidate();
    }
    if (block)
        block();
    runMainQueue();
    return true;
}

void SimScheduler::advance(double seconds)
{
    const double until = m_monotonic + std::max(0.0, seconds);
    runMainQueue();
    while (fireNextDue(until)) {
    }
    const double rest = until - m_monotonic;
    if (rest > 0) {
        m_monotonic = until;
        m_wall = m_wall + rest;
    }
    runMainQueue();
}

void SimScheduler::stall(double seconds)
{
    m_monotonic += std::max(0.0, seconds);
    m_wall = m_wall + std::max(0.0, seconds);
}

void SimScheduler::sleepMachine(double seconds) { m_wall = m_wall + std::max(0.0, seconds); }

void SimScheduler::shiftWallClock(double seconds) { m_wall = m_wall + seconds; }

std::size_t SimScheduler::activeTimerCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t->valid; }));
}

std::optional<double> SimScheduler::nextFireTime() const
{
    std::optional<double> next;
    for (const auto& timer : m_timers) {
        if (timer->valid && (!next || timer->fireAt < *next))
            next = timer->fireAt;
    }
    return next;
}

std::vector<SimScheduler::TimerInfo> SimScheduler::activeTimers() const
{
    std::vector<TimerInfo> infos;
    for (const auto& timer : m_timers) {
        if (timer->valid)
            infos.push_back({ timer->interval, timer->tolerance, timer->repeat, timer->fireAt });
    }
    return infos;
}

std::size_t SimScheduler::pendingBackgroundBlocks() const
{
    std::size_t count = m_global->blocks.size();
    for (const auto& weak : m_queues) {
        if (auto queue = weak.lock())
            count += queue->blocks.size();
    }
    return count;
}

} // namespace balcora
