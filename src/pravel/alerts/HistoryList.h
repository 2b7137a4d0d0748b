#pragma once

#include "pravel/alerts/LocalRef.h"
#include "shared/Exception.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <vector>

// A newest-first list whose copies share their storage (GUI thread only, see TLocalRef). The
// items live oldest first in an append-only log, and a list is a window onto it: adding at the
// front appends to the log and dropping the oldest moves the window's start, so neither copies
// anything. Only a list whose window ends at the log's end may append; any other, or one whose
// log is full, first moves its items into a fresh log twice their number, which costs about one
// item copy per add over time.
template <typename T> class THistoryList
{
    struct TLog
    {
        std::vector<T> Items; // never reallocated: a full log is replaced, not grown
    };

public:
    THistoryList() = default;
    THistoryList(std::initializer_list<T> newestFirst) : THistoryList(std::vector<T>(newestFirst))
    {}
    explicit THistoryList(const std::vector<T> &newestFirst)
    {
        for (auto item = newestFirst.rbegin(); item != newestFirst.rend(); ++item)
            PushFront(*item);
    }

    int size() const { return int(m_end - m_begin); }
    bool empty() const { return m_end == m_begin; }

    const T &operator[](int index) const
    {
        PRAVEL_ASSERT(index >= 0 && index < size());
        return m_log->Items[m_end - 1 - std::size_t(index)];
    }
    const T &front() const { return (*this)[0]; }
    const T &back() const { return (*this)[size() - 1]; }

    void PushFront(T item)
    {
        if (!m_log || m_end != m_log->Items.size() ||
            m_log->Items.size() == m_log->Items.capacity())
            MoveToFreshLog();
        m_log->Items.push_back(std::move(item));
        ++m_end;
    }

    void PopBack()
    {
        PRAVEL_ASSERT(!empty());
        ++m_begin;
    }

    void Clear()
    {
        m_log.reset();
        m_begin = m_end = 0;
    }

    std::vector<T> ToVector() const { return std::vector<T>(begin(), end()); }

    // True when both lists show the same items from the same storage, as right after a copy.
    bool SharesStorageWith(const THistoryList &other) const
    {
        return m_log == other.m_log && m_begin == other.m_begin && m_end == other.m_end;
    }

    // How many items were added at the front since the list was the older one (items dropped at
    // the back aside); -1 when it is not a later state of older, so that anything may differ.
    int AddedSince(const THistoryList &older) const
    {
        if (!m_log || !(m_log == older.m_log) || m_end < older.m_end || m_begin < older.m_begin)
            return -1;
        return int(m_end - older.m_end);
    }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        reference operator*() const { return m_items[m_position - 1]; }
        pointer operator->() const { return &**this; }
        const_iterator &operator++()
        {
            --m_position;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            --m_position;
            return before;
        }
        bool operator==(const const_iterator &other) const
        {
            return m_position == other.m_position;
        }

    private:
        friend class THistoryList;
        const_iterator(const T *items, std::size_t position) : m_items(items), m_position(position)
        {}
        const T *m_items = nullptr;
        std::size_t m_position = 0;
    };

    const_iterator begin() const { return {m_log ? m_log->Items.data() : nullptr, m_end}; }
    const_iterator end() const { return {m_log ? m_log->Items.data() : nullptr, m_begin}; }

private:
    void MoveToFreshLog()
    {
        auto log = TLocalRef<TLog>::Make();
        log->Items.reserve(std::max<std::size_t>(16, 2 * (std::size_t(size()) + 1)));
        if (m_log) {
            auto first = m_log->Items.begin() + m_begin;
            auto last = m_log->Items.begin() + m_end;
            if (m_log.use_count() == 1)
                log->Items.insert(log->Items.end(), std::make_move_iterator(first),
                                  std::make_move_iterator(last));
            else
                log->Items.insert(log->Items.end(), first, last);
        }
        m_log = std::move(log);
        m_end -= m_begin;
        m_begin = 0;
    }

    TLocalRef<TLog> m_log;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};
