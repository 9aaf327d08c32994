#pragma once

#include <functional>
#include <memory>
#include <string>

namespace balcora {

enum class TimerRepeat { once, repeating };

// A scheduled main-thread timer.
class Timer {
public:
    virtual ~Timer() = default;

    // Stops the timer for good; its block is not called again.
    virtual void invalidate() = 0;

    // Whether the timer can still fire.
    virtual bool isValid() const = 0;
};

// A queue that runs its blocks one at a time, in order, off the main thread.
class SerialQueue {
public:
    virtual ~SerialQueue() = default;

    // Runs the block later on the queue.
    virtual void async(std::function<void()> block) = 0;
};

// Main-thread timers, hops to the main thread and background queues.
class Scheduler {
public:
    virtual ~Scheduler() = default;

    // Schedules a block on the main thread after the interval, once or at every interval;
    // also fires while a menu or modal dialog is up.
    virtual std::shared_ptr<Timer> scheduleTimer(double interval, TimerRepeat repeat, double tolerance,
                                                 std::function<void()> block) = 0;

    // Runs the block later on the main thread, after the blocks posted before it.
    virtual void postToMain(std::function<void()> block) = 0;

    // Creates a serial background queue with the given label.
    virtual std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label) = 0;

    // Runs the block on a shared background queue.
    virtual void runInBackground(std::function<void()> block) = 0;
};

} // namespace balcora
