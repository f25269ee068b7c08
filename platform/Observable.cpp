/*
 * Keeps observers as token-keyed entries under one mutex and calls them with that mutex released;
 * manual announcements form a stack of saved old values that didChangeValueForKey unwinds.
 */
#include "Observable.h"

#include <algorithm>

Observable::Token Observable::addObserver(const std::string& key, Observer observer) {
    std::lock_guard lock(m_mutex);
    Token token = m_nextToken++;
    // Held through a shared pointer so a notification's snapshot keeps the function alive even if
    // it is removed meanwhile.
    m_observers.push_back({token, key, std::make_shared<Observer>(std::move(observer))});
    return token;
}

void Observable::removeObserver(Token token) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observers, [token](const Entry& e) { return e.token == token; });
}

void Observable::removeAllObservers() {
    std::lock_guard lock(m_mutex);
    m_observers.clear();
}

void Observable::willChangeValueForKey(const std::string& key) {
    // Read before taking m_mutex, so the subclass's valueForKey runs without it held.
    Value old = valueForKey(key);
    std::lock_guard lock(m_mutex);
    m_announcements.emplace_back(key, std::move(old));
}

void Observable::didChangeValueForKey(const std::string& key) {
    Value old;
    {
        std::lock_guard lock(m_mutex);
        // The latest announcement for the key matches, so nested pairs for one key close innermost
        // first; with none, the old value stays empty.
        auto it = std::find_if(m_announcements.rbegin(), m_announcements.rend(),
                               [&](const auto& p) { return p.first == key; });
        if (it != m_announcements.rend()) {
            old = std::move(it->second);
            m_announcements.erase(std::next(it).base());
        }
    }
    notify(key, old, valueForKey(key));
}

Value Observable::valueForKey(const std::string&) const {
    return {};
}

void Observable::notify(const std::string& key, const Value& oldValue, const Value& newValue) {
    // Copy the matching observers so that an observer may change the list.
    std::vector<std::pair<Token, std::shared_ptr<Observer>>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const Entry& e : m_observers)
            if (e.key == key)
                targets.emplace_back(e.token, e.observer);
    }
    for (auto& [token, observer] : targets) {
        bool stillRegistered;
        {
            std::lock_guard lock(m_mutex);
            // Registration is checked again before each call, so an observer removed by an earlier
            // one in this round is skipped.
            stillRegistered = std::any_of(m_observers.begin(), m_observers.end(),
                                          [t = token](const Entry& e) { return e.token == t; });
        }
        if (stillRegistered)
            (*observer)(*this, key, oldValue, newValue);
    }
}
