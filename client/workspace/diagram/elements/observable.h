#pragma once
// Listener lists of the diagram model: views register a callback and are called back,
// synchronously and in the order of registration, whenever the object notifies.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

template <typename... Args>
class ListenerList {
public:
    using Callback = std::function<void(Args...)>;
    using Id = std::uint64_t;

private:
    struct Entry {
        Id id = 0;
        Callback callback;
        bool active = true;
    };
    struct State {
        std::vector<std::shared_ptr<Entry>> entries;
        Id lastId = 0;
    };

public:
    // Keeps a listener registered while it lives; safe to outlive the list it came from.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(std::weak_ptr<State> state, Id id) : m_state(std::move(state)), m_id(id) {}
        Subscription(Subscription&& other) noexcept { *this = std::move(other); }
        Subscription& operator=(Subscription&& other) noexcept
        {
            if (this != &other) {
                reset();
                m_state = std::move(other.m_state);
                m_id = other.m_id;
                other.m_id = 0;
            }
            return *this;
        }
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        ~Subscription() { reset(); }

        void reset()
        {
            if (auto state = m_state.lock())
                ListenerList::removeFrom(*state, m_id);
            m_state.reset();
            m_id = 0;
        }

    private:
        std::weak_ptr<State> m_state;
        Id m_id = 0;
    };

    ListenerList() = default;
    ListenerList(const ListenerList&) = delete;
    ListenerList& operator=(const ListenerList&) = delete;

    Id add(Callback callback)
    {
        auto entry = std::make_shared<Entry>();
        entry->id = ++m_state->lastId;
        entry->callback = std::move(callback);
        m_state->entries.push_back(entry);
        return entry->id;
    }

    // Registers a listener that is removed again when the returned subscription goes away.
    [[nodiscard]] Subscription subscribe(Callback callback)
    {
        const Id id = add(std::move(callback));
        return Subscription(m_state, id);
    }

    void remove(Id id) { removeFrom(*m_state, id); }

    std::size_t size() const { return m_state->entries.size(); }
    bool empty() const { return m_state->entries.empty(); }

    // Calls every listener registered at this moment, in order of registration. A listener
    // removed by an earlier one during the same round is not called any more.
    void notify(Args... args) const
    {
        const auto snapshot = m_state->entries;
        for (const auto& entry : snapshot) {
            if (entry->active)
                entry->callback(args...);
        }
    }

private:
    static void removeFrom(State& state, Id id)
    {
        for (auto it = state.entries.begin(); it != state.entries.end(); ++it) {
            if ((*it)->id == id) {
                (*it)->active = false;
                state.entries.erase(it);
                return;
            }
        }
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Base of every observable model object: notifyListeners() calls each registered listener.
class Observable {
public:
    using Listeners = ListenerList<>;
    using Subscription = Listeners::Subscription;

    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    virtual ~Observable() = default;

    Listeners::Id addListener(Listeners::Callback callback) { return m_listeners.add(std::move(callback)); }
    void removeListener(Listeners::Id id) { m_listeners.remove(id); }
    [[nodiscard]] Subscription subscribe(Listeners::Callback callback) { return m_listeners.subscribe(std::move(callback)); }
    std::size_t listenerCount() const { return m_listeners.size(); }

    void notifyListeners() const { m_listeners.notify(); }

private:
    Listeners m_listeners;
};
