// A short list of pointers kept in place: the first N need no memory of their own. Every box
// of a large patcher holds three such lists (its inlets, outlets and cords), most of them of
// one or two entries, where a std::vector would cost a block of the heap each.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

namespace kelpatch {

template <class T, uint32_t N>
class InlineVec {
    static_assert(std::is_trivially_copyable_v<T>, "entries are moved as bytes");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    InlineVec() : inline_{} {}
    InlineVec(const InlineVec& o) { assign(o.begin(), o.end()); }
    InlineVec& operator=(const InlineVec& o) {
        if (this != &o) {
            clear();
            assign(o.begin(), o.end());
        }
        return *this;
    }
    ~InlineVec() {
        if (spilled()) std::free(heap_);
    }

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    T* begin() { return data(); }
    T* end() { return data() + size_; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size_; }
    T& operator[](size_t i) { return data()[i]; }
    const T& operator[](size_t i) const { return data()[i]; }

    void reserve(uint32_t n) {
        if (n <= cap_) return;
        T* bigger = static_cast<T*>(std::malloc(sizeof(T) * n));
        if (!bigger) throw std::bad_alloc();
        if (size_) std::memcpy(static_cast<void*>(bigger), data(), sizeof(T) * size_);
        if (spilled()) std::free(heap_);
        heap_ = bigger;
        cap_ = n;
    }
    void push_back(const T& v) {
        if (size_ == cap_) {
            T copy = v;   // v may live in this list
            reserve(cap_ * 2);
            data()[size_++] = copy;
            return;
        }
        data()[size_++] = v;
    }
    T* erase(T* first, T* last) {
        if (first == last) return first;
        std::memmove(static_cast<void*>(first), last, sizeof(T) * size_t(end() - last));
        size_ -= uint32_t(last - first);
        return first;
    }
    void clear() {
        if (spilled()) std::free(heap_);
        for (T& t : inline_) t = T{};
        size_ = 0;
        cap_ = N;
    }
    operator std::vector<T>() const { return std::vector<T>(begin(), end()); }

private:
    // The entries are in place until the list outgrows them; then the place holds the
    // pointer to their block (no pointer of its own beside them: a box holds three lists).
    bool spilled() const { return cap_ > N; }
    T* data() { return spilled() ? heap_ : inline_; }
    const T* data() const { return spilled() ? heap_ : inline_; }
    void assign(const T* first, const T* last) {
        reserve(uint32_t(last - first));
        if (last != first) std::memcpy(static_cast<void*>(data()), first, sizeof(T) * size_t(last - first));
        size_ = uint32_t(last - first);
    }
    uint32_t size_ = 0, cap_ = N;
    union {
        T inline_[N];
        T* heap_;
    };
};

} // namespace kelpatch
