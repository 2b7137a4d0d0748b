#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A table from symbol to value, looked up on every alert of a Bollinger window. Its slots lie
// side by side (open addressing, linear probing, at most half full), so a lookup reads one or two
// neighbouring slots instead of following the node pointers of std::unordered_map, which cost a
// cache miss each on a desk that keeps eight lists hot. Erasing shifts the slots behind back, so
// no tombstones pile up under a feed that adds and deletes all day.
template <typename T> class TSymbolTable
{
public:
    // The value stored under key; null when there is none. Valid until the next change.
    T *Find(std::string_view key)
    {
        const std::size_t slot = SlotOf(key, Hash(key));
        return m_slots.empty() || !m_slots[slot].Used ? nullptr : &m_slots[slot].Value;
    }
    const T *Find(std::string_view key) const
    {
        return const_cast<TSymbolTable *>(this)->Find(key);
    }

    // Stores value under key, replacing what was there.
    T &Put(std::string_view key, T value)
    {
        if (2 * (m_size + 1) > m_slots.size())
            Grow();
        const std::size_t hash = Hash(key);
        TSlot &slot = m_slots[SlotOf(key, hash)];
        if (!slot.Used) {
            slot = {std::string(key), hash, std::move(value), true};
            ++m_size;
        } else {
            slot.Value = std::move(value);
        }
        return slot.Value;
    }

    // False when there was nothing under key.
    bool Erase(std::string_view key)
    {
        if (m_slots.empty())
            return false;
        std::size_t hole = SlotOf(key, Hash(key));
        if (!m_slots[hole].Used)
            return false;
        // Every slot of the run behind the hole that may move into it does, so that no lookup
        // ever meets a gap before its key.
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t next = (hole + 1) & mask; m_slots[next].Used; next = (next + 1) & mask) {
            const std::size_t home = m_slots[next].Hash & mask;
            if (((next - home) & mask) >= ((next - hole) & mask)) {
                m_slots[hole] = std::move(m_slots[next]);
                hole = next;
            }
        }
        m_slots[hole] = TSlot();
        --m_size;
        return true;
    }

    std::size_t Size() const { return m_size; }

    // Calls visit(key, value) for every entry, in no particular order.
    template <typename Visit> void ForEach(Visit &&visit) const
    {
        for (const TSlot &slot : m_slots)
            if (slot.Used)
                visit(std::string_view(slot.Key), slot.Value);
    }

private:
    struct TSlot
    {
        std::string Key;
        std::size_t Hash = 0;
        T Value{};
        bool Used = false;
    };

    static std::size_t Hash(std::string_view key) { return std::hash<std::string_view>()(key); }

    // The slot that holds key, or the free slot where it would go. Never called on a full table.
    std::size_t SlotOf(std::string_view key, std::size_t hash) const
    {
        if (m_slots.empty())
            return 0;
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hash & mask;
        while (m_slots[slot].Used && (m_slots[slot].Hash != hash || m_slots[slot].Key != key))
            slot = (slot + 1) & mask;
        return slot;
    }

    void Grow()
    {
        std::vector<TSlot> old =
            std::exchange(m_slots, std::vector<TSlot>(m_slots.empty() ? 16 : 2 * m_slots.size()));
        const std::size_t mask = m_slots.size() - 1;
        for (TSlot &slot : old) {
            if (!slot.Used)
                continue;
            std::size_t place = slot.Hash & mask;
            while (m_slots[place].Used)
                place = (place + 1) & mask;
            m_slots[place] = std::move(slot);
        }
    }

    std::vector<TSlot> m_slots; // a power of two in size, or empty
    std::size_t m_size = 0;
};
