#pragma once

#include "platform/Scheduler.h"

#include <memory>
#include <unordered_map>
#include <vector>

class QObject;

namespace balcora {

// Main-thread timers and hops on the Qt event loop; serial queues on threads of their own, and one
// more for runInBackground, so background jobs run one at a time in order as in the simulated
// scheduler. Created and used on the main thread, after the application object; postToMain and
// the queues may be used from any thread. The background jobs, and the blocks queued on the serial
// queues, are waited for when the application is about to quit, while the services they use still
// exist, and again on destruction.
class QtScheduler final : public Scheduler {
public:
    QtScheduler();
    ~QtScheduler() override;
    QtScheduler(const QtScheduler&) = delete;
    QtScheduler& operator=(const QtScheduler&) = delete;

    std::shared_ptr<Timer> scheduleTimer(double interval, TimerRepeat repeat, double tolerance,
                                         std::function<void()> block) override;
    void postToMain(std::function<void()> block) override;
    std::shared_ptr<SerialQueue> makeSerialQueue(const std::string& label) override;
    void runInBackground(std::function<void()> block) override;

    // Timers that can still fire.
    std::size_t liveTimerCount() const { return m_live.size(); }

    // Waits for the background jobs and the serial queues' blocks queued so far; later background
    // jobs start a new queue, and the serial queues go on taking blocks.
    void finishBackgroundJobs();

private:
    class QtTimer;
    class ThreadQueue;
    void forget(QtTimer* timer);

    std::unique_ptr<QObject> m_context;
    std::unique_ptr<ThreadQueue> m_background;
    // The serial queues handed out, each kept alive by its users.
    std::vector<std::weak_ptr<ThreadQueue>> m_queues;
    // The event loop keeps a timer alive until it is invalidated or, once, has fired.
    std::unordered_map<QtTimer*, std::shared_ptr<QtTimer>> m_live;
};

} // namespace balcora
