// A list whose links live in its records: a large patcher's cords need no list node and no
// position map of their own (two heap blocks a cord).
#pragma once

#include <cstddef>
#include <iterator>

namespace kelpatch {

// The links a record keeps for the one list it may be on (its patcher's).
template <class T> struct ListLinks {
    T* prev = nullptr;
    T* next = nullptr;
};

// Links(T*) gives a record's links. A record is on this list or on none, and is asked
// about only while it lives.
template <class T, ListLinks<T>* (*Links)(T*)> class LinkedList {
public:
    class iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = T*;   // by value: a reverse iterator reads through a copy
        iterator() = default;
        iterator(const LinkedList* l, T* at) : l_(l), at_(at) {}
        T* operator*() const { return at_; }
        iterator& operator++() {
            at_ = Links(at_)->next;
            return *this;
        }
        iterator operator++(int) {
            iterator r = *this;
            ++*this;
            return r;
        }
        iterator& operator--() {
            at_ = at_ ? Links(at_)->prev : l_->tail_;
            return *this;
        }
        iterator operator--(int) {
            iterator r = *this;
            --*this;
            return r;
        }
        bool operator==(const iterator& o) const { return at_ == o.at_; }
        bool operator!=(const iterator& o) const { return at_ != o.at_; }

    private:
        const LinkedList* l_ = nullptr;
        T* at_ = nullptr;
    };
    using reverse_iterator = std::reverse_iterator<iterator>;

    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;
    ~LinkedList() { clear(); }

    bool empty() const { return !head_; }
    size_t size() const { return n_; }
    T* front() const { return head_; }
    T* back() const { return tail_; }
    iterator begin() const { return iterator(this, head_); }
    iterator end() const { return iterator(this, nullptr); }
    reverse_iterator rbegin() const { return reverse_iterator(end()); }
    reverse_iterator rend() const { return reverse_iterator(begin()); }
    bool contains(T* x) const { return x && (x == head_ || Links(x)->prev); }
    // The record after x on this list, or null.
    T* next_of(T* x) const { return contains(x) ? Links(x)->next : nullptr; }

    // False when x is on the list already.
    bool push_front(T* x) {
        if (contains(x)) return false;
        ListLinks<T>* k = Links(x);
        k->prev = nullptr;
        k->next = head_;
        if (head_) Links(head_)->prev = x;
        else tail_ = x;
        head_ = x;
        ++n_;
        return true;
    }
    // False when x is not on this list.
    bool remove(T* x) {
        if (!contains(x)) return false;
        ListLinks<T>* k = Links(x);
        if (k->prev) Links(k->prev)->next = k->next;
        else head_ = k->next;
        if (k->next) Links(k->next)->prev = k->prev;
        else tail_ = k->prev;
        *k = ListLinks<T>();
        --n_;
        return true;
    }
    // x, on the list, goes first.
    void move_to_front(T* x) {
        if (remove(x)) push_front(x);
    }
    // Every record off the list, first to last, handed to f after it is off (f may free it).
    template <class F> void take_all(F&& f) {
        T* x = head_;
        head_ = tail_ = nullptr;
        n_ = 0;
        while (x) {
            ListLinks<T>* k = Links(x);
            T* next = k->next;
            *k = ListLinks<T>();
            f(x);
            x = next;
        }
    }
    void clear() {
        take_all([](T*) {});
    }

private:
    T* head_ = nullptr;
    T* tail_ = nullptr;
    size_t n_ = 0;
};

} // namespace kelpatch
