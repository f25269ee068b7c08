#pragma once

#include "Atomic.h"
#include "Value.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Key-value observation. Observers registered for a key are told the object,
// the key, the old and the new value, synchronously on the thread that made
// the assignment, after the value is stored. Assigning a value equal to the
// one held still notifies. Observers may add or remove observers while being
// told; a removed observer is not called again once removeObserver returns on
// the notifying thread.
class Observable {
  public:
    using Observer = std::function<void(Observable& object, const std::string& key, const Value& oldValue,
                                        const Value& newValue)>;
    using Token = std::uint64_t;

    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    virtual ~Observable() = default;

    Token addObserver(const std::string& key, Observer observer);
    void removeObserver(Token token);
    void removeAllObservers();

    // Manual announcements around a change made without a setter. The old and
    // new values come from valueForKey(); pairs may nest.
    void willChangeValueForKey(const std::string& key);
    void didChangeValueForKey(const std::string& key);

    // The current value of a key, for announcements and generic readers.
    // Classes answer for the keys they announce manually; others read empty.
    virtual Value valueForKey(const std::string& key) const;

  protected:
    void notify(const std::string& key, const Value& oldValue, const Value& newValue);

    // Stores through the slot and tells the key's observers.
    template <class T, class U> void setObserved(Atomic<T>& slot, const std::string& key, U&& value) {
        T v(std::forward<U>(value));
        T old = slot.exchange(v);
        notify(key, Value(old), Value(v));
    }

  private:
    struct Entry {
        Token token;
        std::string key;
        std::shared_ptr<Observer> observer;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_observers;
    Token m_nextToken = 1;
    std::vector<std::pair<std::string, Value>> m_announcements;
};
