#pragma once

#include <set>

namespace Korvane {

// Receives events of type E from the sources it is registered with.
template <typename E>
class IEventListener {
public:
    virtual ~IEventListener() = default;
    // Called once per raised event, on the thread that raised it.
    virtual void OnEvent(const E& event) = 0;
};

// A typed event channel. It does not own its listeners; a listener removes itself
// before it is destroyed. Listeners are called synchronously in ascending order of
// their addresses. Adding or removing a listener from inside OnEvent of the same
// source is not allowed (the set is being walked).
template <typename E>
class EventSource {
public:
    virtual ~EventSource() = default;

    // Registers a listener; null and already registered pointers are ignored.
    void AddListener(IEventListener<E>* listener) {
        if (listener != nullptr) {
            listeners_.insert(listener);
        }
    }

    // Unregisters a listener; an unknown pointer changes nothing.
    void RemoveListener(IEventListener<E>* listener) { listeners_.erase(listener); }

    // Calls every listener with `event`; returns when the last one has returned.
    void Raise(const E& event) {
        for (IEventListener<E>* listener : listeners_) {
            listener->OnEvent(event);
        }
    }

private:
    std::set<IEventListener<E>*> listeners_;
};

}  // namespace Korvane
