#pragma once

#include "journal/JournalFilter.h"
#include "journal/JournalRecord.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class TJournalStore;

// Hands journaled alerts back (their Id, ReceivedUs, WindowId and Raw text) in the order they
// were written, spaced as they arrived divided by the speed, or as fast as they are taken at
// speed 0. The caller's loop calls Advance and waits as long as it says; the clock is the
// caller's, so that a test can drive it.
class TJournalReplay
{
public:
    using TClock = std::function<std::chrono::steady_clock::time_point()>;
    using TDeliver = std::function<void(const TJournalRecord &)>;

    // Records read at a time: a page costs a statement's run and, from a server, a round trip.
    static constexpr int PageSize = 4000;

    TJournalReplay(
        TJournalStore &store, TJournalFilter filter, double speed,
        TClock clock = [] { return std::chrono::steady_clock::now(); });

    // Delivers what is due by now, at most a page (at speed 0: the next page); how long until
    // the next record is due (0: more are due now), or nothing after the last one.
    std::optional<std::chrono::microseconds> Advance(const TDeliver &deliver);

    // The time the last delivered alert was received; 0 before the first.
    qint64 ReplayedUs() const { return m_replayedUs; }
    // The replayed time now: between two alerts it runs on at the speed (never past the next
    // alert, which is not out yet); at speed 0 and once all are out it stands at the last one.
    qint64 ClockUs() const;
    // The last record was delivered.
    bool Finished() const { return m_finished; }

private:
    bool Fill();

    TJournalStore &m_store;
    const TJournalFilter m_filter;
    const double m_speed;
    const TClock m_clock;
    std::vector<TJournalRecord> m_page;
    std::size_t m_next = 0;
    qint64 m_lastId = 0;
    bool m_exhausted = false;
    bool m_started = false;
    bool m_finished = false;
    std::chrono::steady_clock::time_point m_start;
    qint64 m_originUs = 0;
    qint64 m_replayedUs = 0;
};
