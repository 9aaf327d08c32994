#include "platform/linux/QtScheduler.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <pthread.h>
#include <string>
#include <thread>

namespace balcora {

class QtScheduler::QtTimer final : public Timer, public std::enable_shared_from_this<QtTimer> {
public:
    QtTimer(QtScheduler& scheduler, std::function<void()> block, TimerRepeat repeat)
        : m_scheduler(&scheduler), m_block(std::move(block)), m_repeat(repeat)
    {
    }

    void start(double interval, double tolerance)
    {
        m_timer = new QTimer();
        // Qt's coarse timers may move by 5% of the interval, which lets the kernel batch wakeups;
        // anything tighter asks for a precise timer.
        const auto milliseconds = static_cast<int>(std::lround(std::max(0.0, interval) * 1000.0));
        m_timer->setTimerType(tolerance >= interval * 0.05 ? Qt::CoarseTimer : Qt::PreciseTimer);
        m_timer->setSingleShot(m_repeat == TimerRepeat::once);
        m_timer->setInterval(milliseconds);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { fire(); });
        m_timer->start();
    }

    void invalidate() override
    {
        if (!m_valid)
            return;
        m_valid = false;
        m_block = nullptr;
        if (m_timer) {
            m_timer->stop();
            // The timer may be the one whose signal is being delivered right now.
            m_timer->deleteLater();
            m_timer = nullptr;
        }
        if (auto* scheduler = std::exchange(m_scheduler, nullptr))
            scheduler->forget(this);
    }

    bool isValid() const override { return m_valid; }

    void detach() { m_scheduler = nullptr; }

private:
    void fire()
    {
        const auto keepAlive = shared_from_this();
        if (!m_valid)
            return;
        if (m_repeat == TimerRepeat::once) {
            auto block = std::move(m_block);
            invalidate();
            if (block)
                block();
            return;
        }
        if (m_block) {
            auto block = m_block; // the block may invalidate this timer
            block();
        }
    }

    QtScheduler* m_scheduler;
    std::function<void()> m_block;
    TimerRepeat m_repeat;
    QTimer* m_timer = nullptr;
    bool m_valid = true;
};

class QtScheduler::ThreadQueue final : public SerialQueue {
public:
    explicit ThreadQueue(std::string label) : m_label(std::move(label)), m_thread([this] { run(); }) {}

    ~ThreadQueue() override
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        if (std::this_thread::get_id() == m_thread.get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    void async(std::function<void()> block) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_blocks.push_back(std::move(block));
        }
        m_wake.notify_one();
    }

    // Waits until the blocks queued so far have run, or until the deadline; from a block of the
    // queue itself, returns at once.
    void waitUntilIdle(std::chrono::steady_clock::time_point deadline)
    {
        if (std::this_thread::get_id() == m_thread.get_id())
            return;
        std::unique_lock lock(m_mutex);
        m_idle.wait_until(lock, deadline, [this] { return m_blocks.empty() && !m_running; });
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), m_label.substr(0, 15).c_str());
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || !m_blocks.empty(); });
            if (m_blocks.empty())
                return; // stopping, and everything queued has run
            auto block = std::move(m_blocks.front());
            m_blocks.pop_front();
            m_running = true;
            lock.unlock();
            block();
            block = nullptr;
            lock.lock();
            m_running = false;
            if (m_blocks.empty())
                m_idle.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_blocks;
    bool m_running = false;
    bool m_stopping = false;
    std::string m_label;
    std::thread m_thread;
};

namespace {

constexpr const char* backgroundLabel = "Balcora.background";
// Longer than any read on a serial queue takes. A block that waits for the main thread (a consent
// question asked just as the loop ended) would never end, and must not hold the quit for good.
constexpr auto serialQueueGrace = std::chrono::seconds(4);

} // namespace

QtScheduler::QtScheduler() : m_context(std::make_unique<QObject>())
{
    if (auto* application = QCoreApplication::instance())
        QObject::connect(application, &QCoreApplication::aboutToQuit, m_context.get(), [this] { finishBackgroundJobs(); });
}

void QtScheduler::finishBackgroundJobs()
{
    m_background.reset();
    // A read on a serial queue uses services that main() destroys once the loop is over.
    const auto deadline = std::chrono::steady_clock::now() + serialQueueGrace;
    for (const auto& weak : m_queues) {
        if (const auto queue = weak.lock())
            queue->waitUntilIdle(deadline);
    }
}

QtScheduler::~QtScheduler()
{
    // A job still running may post to the main thread: it finishes while the context exists, and
    // what it posted is dropped with the context.
    finishBackgroundJobs();
    auto live = std::move(m_live);
    for (auto& [raw, timer] : live) {
        timer->detach();
        timer->invalidate();
    }
}

std::shared_ptr<Timer> QtScheduler::scheduleTimer(double interval, TimerRepeat repeat, double tolerance,
                                                  std::function<void()> block)
{
    auto timer = std::make_shared<QtTimer>(*this, std::move(block), repeat);
    m_live.emplace(timer.get(), timer);
    timer->start(interval, tolerance);
    return timer;
}

void QtScheduler::forget(QtTimer* timer) { m_live.erase(timer); }

void QtScheduler::postToMain(std::function<void()> block)
{
    QMetaObject::invokeMethod(m_context.get(), std::move(block), Qt::QueuedConnection);
}

std::shared_ptr<SerialQueue> QtScheduler::makeSerialQueue(const std::string& label)
{
    std::erase_if(m_queues, [](const std::weak_ptr<ThreadQueue>& queue) { return queue.expired(); });
    auto queue = std::make_shared<ThreadQueue>(label);
    m_queues.push_back(queue);
    return queue;
}

void QtScheduler::runInBackground(std::function<void()> block)
{
    if (!m_background)
        m_background = std::make_unique<ThreadQueue>(backgroundLabel);
    m_background->async(std::move(block));
}

} // namespace balcora
