#pragma once

#include <atomic>
#include <mutex>
#include <type_traits>

// A property slot that a reader on another thread never sees half-written.
// Small trivially copyable values use std::atomic; others a small lock.
template <class T, bool Lockfree = std::is_trivially_copyable_v<T> && (sizeof(T) <= 8)> class Atomic;

template <class T> class Atomic<T, true> {
  public:
    Atomic() : m_value(T{}) {}
    explicit Atomic(T v) : m_value(v) {}
    T load() const { return m_value.load(std::memory_order_acquire); }
    void store(T v) { m_value.store(v, std::memory_order_release); }
    T exchange(T v) { return m_value.exchange(v, std::memory_order_acq_rel); }

  private:
    std::atomic<T> m_value;
};

template <class T> class Atomic<T, false> {
  public:
    Atomic() = default;
    explicit Atomic(T v) : m_value(std::move(v)) {}
    T load() const {
        std::lock_guard lock(m_mutex);
        return m_value;
    }
    void store(T v) {
        std::lock_guard lock(m_mutex);
        m_value = std::move(v);
    }
    T exchange(T v) {
        std::lock_guard lock(m_mutex);
        std::swap(m_value, v);
        return v;
    }

  private:
    mutable std::mutex m_mutex;
    T m_value{};
};
