#pragma once

#include "pravel/alerts/AlertEntries.h"

// The list of a quickstrike or symbol-only window: newest alert first, at most MaxEntries, the
// oldest falling off the end. The same symbol may occur any number of times.
class TNewestFirstList
{
public:
    static constexpr int MaxEntries = 1000;

    void Add(TQuickStrikeEntry entry)
    {
        m_entries.PushFront(std::move(entry));
        if (m_entries.size() > MaxEntries)
            m_entries.PopBack();
    }

    void Clear() { m_entries.Clear(); }

    const TQuickStrikeEntries &Entries() const { return m_entries; }

private:
    TQuickStrikeEntries m_entries;
};
