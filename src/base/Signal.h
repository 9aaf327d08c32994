#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace balcora {

// Owns one registration; destroying or resetting it unsubscribes.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : m_cancel(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : m_cancel(std::exchange(other.m_cancel, {})) {}
    Subscription& operator=(Subscription&& other) noexcept
    {
        if (this != &other) {
            reset();
            m_cancel = std::exchange(other.m_cancel, {});
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset()
    {
        if (auto cancel = std::exchange(m_cancel, {}))
            cancel();
    }

private:
    std::function<void()> m_cancel;
};

// A list of handlers called in subscription order. Handlers may subscribe or
// unsubscribe while being called; a handler removed during an emission is not called.
template <typename... Args>
class Signal {
public:
    using Handler = std::function<void(const Args&...)>;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    [[nodiscard]] Subscription subscribe(Handler handler) const
    {
        const auto id = m_state->nextID++;
        m_state->handlers.emplace(id, std::make_shared<Handler>(std::move(handler)));
        return Subscription([weak = std::weak_ptr<State>(m_state), id] {
            if (auto state = weak.lock())
                state->handlers.erase(id);
        });
    }

    void emit(const Args&... args) const
    {
        if (m_state->handlers.empty())
            return;
        std::vector<std::pair<std::uint64_t, std::weak_ptr<Handler>>> snapshot;
        snapshot.reserve(m_state->handlers.size());
        for (const auto& [id, handler] : m_state->handlers)
            snapshot.emplace_back(id, handler);
        const auto state = m_state;
        for (const auto& [id, weak] : snapshot) {
            if (auto handler = weak.lock(); handler && state->handlers.contains(id))
                (*handler)(args...);
        }
    }

    bool hasSubscribers() const { return !m_state->handlers.empty(); }

private:
    struct State {
        std::uint64_t nextID = 1;
        std::map<std::uint64_t, std::shared_ptr<Handler>> handlers;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// An observable value: set() notifies only when the value changes; touch() always notifies.
template <typename T>
class Published {
public:
    Published() = default;
    explicit Published(T initial) : m_value(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& get() const { return m_value; }
    const T& operator()() const { return m_value; }

    // Returns whether the value changed.
    bool set(T value)
    {
        if (value == m_value)
            return false;
        m_value = std::move(value);
        m_changed.emit(m_value);
        return true;
    }

    // Assigns and notifies even when the value is the same.
    void touch(T value)
    {
        m_value = std::move(value);
        m_changed.emit(m_value);
    }

    // Changes the value in place and notifies.
    template <typename F>
    void mutate(F&& change)
    {
        change(m_value);
        m_changed.emit(m_value);
    }

    [[nodiscard]] Subscription subscribe(std::function<void(const T&)> handler) const
    {
        return m_changed.subscribe(std::move(handler));
    }

private:
    T m_value {};
    Signal<T> m_changed;
};

} // namespace balcora
