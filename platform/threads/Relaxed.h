#pragma once
// A value that one thread writes and another reads without a lock (a setting changed by a
// dialog while the simulation runs, a counter shown in the status). Loads and stores are
// relaxed atomics: on x86-64 plain moves, but well-defined, so the sanitizers stay quiet.
// Read-modify-write operators are a load and a store, for fields with a single writer.

#include <atomic>

namespace quorvane {

namespace platform::threads {

template <typename T>
class Relaxed {
public:
    constexpr Relaxed(T value = T()) : value_(value) {}
    Relaxed(const Relaxed& other) : value_(other.load()) {}
    Relaxed& operator=(const Relaxed& other) {
        store(other.load());
        return *this;
    }
    Relaxed& operator=(T value) {
        store(value);
        return *this;
    }
    operator T() const { return load(); }

    [[nodiscard]] T load() const { return value_.load(std::memory_order_relaxed); }
    void store(T value) { value_.store(value, std::memory_order_relaxed); }

    Relaxed& operator+=(T d) {
        store(load() + d);
        return *this;
    }
    Relaxed& operator-=(T d) {
        store(load() - d);
        return *this;
    }
    T operator++() {
        T v = load() + 1;
        store(v);
        return v;
    }
    T operator--() {
        T v = load() - 1;
        store(v);
        return v;
    }
    T operator++(int) {
        T v = load();
        store(v + 1);
        return v;
    }
    T operator--(int) {
        T v = load();
        store(v - 1);
        return v;
    }

private:
    std::atomic<T> value_;
};

} // namespace platform::threads

} // namespace quorvane
