#pragma once

#include "pravel/alerts/LocalRef.h"
#include "shared/Exception.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <vector>

// A sequence whose copies share their storage (GUI thread only, see TLocalRef). The items sit in
// short chunks behind a spine of chunk references; a copy shares the spine, and a change copies
// only the spine and the one or two chunks it touches. So an alert window can hand its whole list
// to a grid on every alert, and change it again, without copying up to a thousand entries.
template <typename T> class TCopyOnWriteList
{
    static constexpr std::size_t MaxChunk = 32;
    static constexpr std::size_t HalfChunk = MaxChunk / 2;
    static constexpr std::size_t MinChunk = MaxChunk / 4;

    using TChunk = std::vector<T>;
    struct TSlot
    {
        TLocalRef<TChunk> Chunk;
        int End; // the list index one past the chunk's last item
    };
    struct TSpine
    {
        std::vector<TSlot> Slots;
        int Size() const { return Slots.empty() ? 0 : Slots.back().End; }
    };

public:
    TCopyOnWriteList() = default;
    TCopyOnWriteList(std::initializer_list<T> items) : TCopyOnWriteList(std::vector<T>(items)) {}
    explicit TCopyOnWriteList(const std::vector<T> &items)
    {
        for (std::size_t start = 0; start < items.size(); start += HalfChunk) {
            const std::size_t end = std::min(items.size(), start + HalfChunk);
            MutableSpine().Slots.push_back(
                {TLocalRef<TChunk>::Make(items.begin() + start, items.begin() + end), 0});
        }
        if (m_spine)
            RecountEnds(0);
    }

    int size() const { return m_spine ? m_spine->Size() : 0; }
    bool empty() const { return size() == 0; }

    const T &operator[](int index) const
    {
        const auto [chunk, offset] = Locate(index);
        return (*m_spine->Slots[chunk].Chunk)[offset];
    }
    const T &front() const { return (*this)[0]; }
    const T &back() const { return (*this)[size() - 1]; }

    void Insert(int index, T item) { Insert(PlaceOf(index), std::move(item)); }

    void PushBack(T item) { Insert(size(), std::move(item)); }

    void Erase(int index)
    {
        PRAVEL_ASSERT(index >= 0 && index < size());
        Erase(PlaceOf(index));
    }

    void PopBack() { Erase(size() - 1); }
    void Clear() { m_spine.reset(); }

    std::vector<T> ToVector() const { return std::vector<T>(begin(), end()); }

    class const_iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T *;
        using reference = const T &;

        const_iterator() = default;
        reference operator*() const { return (*m_spine->Slots[m_chunk].Chunk)[m_offset]; }
        pointer operator->() const { return &**this; }
        const_iterator &operator++()
        {
            if (++m_offset == m_spine->Slots[m_chunk].Chunk->size()) {
                ++m_chunk;
                m_offset = 0;
            }
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator &other) const
        {
            return m_chunk == other.m_chunk && m_offset == other.m_offset;
        }

    private:
        friend class TCopyOnWriteList;
        const_iterator(const TSpine *spine, std::size_t chunk) : m_spine(spine), m_chunk(chunk) {}
        const TSpine *m_spine = nullptr;
        std::size_t m_chunk = 0;
        std::size_t m_offset = 0;
    };

    const_iterator begin() const { return const_iterator(m_spine.get(), 0); }
    const_iterator end() const
    {
        return const_iterator(m_spine.get(), m_spine ? m_spine->Slots.size() : 0);
    }

    // True when both lists share all of their storage, as right after a copy.
    bool SharesStorageWith(const TCopyOnWriteList &other) const { return m_spine == other.m_spine; }

private:
    // A position in the list as an index and the chunk and offset that hold it.
    struct TPlace
    {
        int Index = 0;
        std::size_t Chunk = 0;
        std::size_t Offset = 0;
    };

    TPlace PlaceOf(int index) const
    {
        PRAVEL_ASSERT(index >= 0 && index <= size());
        // The very end is in the last chunk, not past it.
        if (index == size())
            return EndPlace();
        const auto [chunk, offset] = Locate(index);
        return {index, chunk, offset};
    }

    void Insert(const TPlace &place, T item)
    {
        PRAVEL_ASSERT(place.Index >= 0 && place.Index <= size());
        TSpine &spine = MutableSpine();
        if (spine.Slots.empty())
            spine.Slots.push_back({TLocalRef<TChunk>::Make(), 0});
        const std::size_t chunk = place.Chunk;
        TChunk &items = MutableChunk(chunk, place.Offset, &item);
        if (items.size() <= MaxChunk) {
            ItemCountChanged(chunk, 1);
            return;
        }
        auto upper = TLocalRef<TChunk>::Make(std::make_move_iterator(items.begin() + HalfChunk),
                                             std::make_move_iterator(items.end()));
        items.resize(HalfChunk);
        spine.Slots.insert(spine.Slots.begin() + chunk + 1, {std::move(upper), 0});
        RecountEnds(chunk);
    }

    void Erase(const TPlace &place)
    {
        PRAVEL_ASSERT(place.Index >= 0 && place.Index < size());
        const std::size_t chunk = place.Chunk;
        TSpine &spine = MutableSpine();
        TChunk &items = MutableChunk(chunk, place.Offset, nullptr);
        if (items.size() >= MinChunk) {
            ItemCountChanged(chunk, -1);
            return;
        }
        std::size_t first = chunk;
        if (items.empty())
            spine.Slots.erase(spine.Slots.begin() + chunk);
        else
            // Merging small neighbours keeps the spine, which every change copies, short.
            first = MergeWithNeighbour(chunk);
        if (spine.Slots.empty())
            m_spine.reset();
        else
            RecountEnds(std::min(first, spine.Slots.size() - 1));
    }

    TPlace EndPlace() const
    {
        if (!m_spine)
            return {};
        const std::size_t last = m_spine->Slots.size() - 1;
        return {size(), last, m_spine->Slots[last].Chunk->size()};
    }

    std::pair<std::size_t, std::size_t> Locate(int index) const
    {
        PRAVEL_ASSERT(index >= 0 && index < size());
        const auto &spineSlots = m_spine->Slots;
        const auto chunk = std::upper_bound(spineSlots.begin(), spineSlots.end(), index,
                                            [](int i, const TSlot &slot) { return i < slot.End; });
        const int start = chunk == spineSlots.begin() ? 0 : (chunk - 1)->End;
        return {std::size_t(chunk - spineSlots.begin()), std::size_t(index - start)};
    }

    TSpine &MutableSpine()
    {
        if (!m_spine)
            m_spine = TLocalRef<TSpine>::Make();
        else if (m_spine.use_count() > 1)
            m_spine = TLocalRef<TSpine>::Make(*m_spine);
        return *m_spine;
    }

    // Only valid after MutableSpine(): the spine is then this list's own.
    TChunk &MutableChunk(std::size_t chunk)
    {
        TLocalRef<TChunk> &slot = m_spine->Slots[chunk].Chunk;
        if (slot.use_count() > 1)
            slot = TLocalRef<TChunk>::Make(*slot);
        return *slot;
    }

    // The chunk, made this list's own, with the item inserted at offset or, without an item,
    // the item at offset erased. A shared chunk is copied with the change in one pass.
    TChunk &MutableChunk(std::size_t chunk, std::size_t offset, T *inserted)
    {
        TLocalRef<TChunk> &slot = m_spine->Slots[chunk].Chunk;
        if (slot.use_count() == 1) {
            if (inserted)
                slot->insert(slot->begin() + offset, std::move(*inserted));
            else
                slot->erase(slot->begin() + offset);
            return *slot;
        }
        auto copy = TLocalRef<TChunk>::Make();
        // Room for one more, so that a later insertion does not copy it again.
        copy->reserve(MaxChunk + 1);
        copy->insert(copy->end(), slot->begin(), slot->begin() + offset);
        if (inserted)
            copy->push_back(std::move(*inserted));
        copy->insert(copy->end(), slot->begin() + offset + (inserted ? 0 : 1), slot->end());
        slot = std::move(copy);
        return *slot;
    }

    // Returns the index of the first chunk whose end changed.
    std::size_t MergeWithNeighbour(std::size_t chunk)
    {
        auto &spineSlots = m_spine->Slots;
        for (const std::size_t left : {chunk - 1, chunk}) {
            if (chunk == 0 && left != chunk)
                continue;
            const std::size_t right = left + 1;
            if (right >= spineSlots.size() ||
                spineSlots[left].Chunk->size() + spineSlots[right].Chunk->size() > MaxChunk)
                continue;
            TChunk &target = MutableChunk(left);
            const TChunk &source = *spineSlots[right].Chunk;
            target.insert(target.end(), source.begin(), source.end());
            spineSlots.erase(spineSlots.begin() + right);
            return left;
        }
        return chunk;
    }

    // After delta items were inserted into or erased from one chunk, which left the other
    // chunks as they were.
    void ItemCountChanged(std::size_t chunk, int delta)
    {
        auto &spineSlots = m_spine->Slots;
        for (std::size_t c = chunk; c < spineSlots.size(); ++c)
            spineSlots[c].End += delta;
    }

    void RecountEnds(std::size_t from)
    {
        auto &spineSlots = m_spine->Slots;
        int end = from == 0 ? 0 : spineSlots[from - 1].End;
        for (std::size_t c = from; c < spineSlots.size(); ++c) {
            end += int(spineSlots[c].Chunk->size());
            spineSlots[c].End = end;
        }
    }

    TLocalRef<TSpine> m_spine;
};
