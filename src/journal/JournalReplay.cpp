/*
 * Replays journaled alerts page by page against the caller's clock. Advance delivers what is due
 * and says how long to wait; Fill keeps the next undelivered record at m_next, reading the page
 * after the last Id when one is used up. The first Advance that finds a record fixes the start of
 * the clock and the origin that due times and ClockUs count from.
 */
#include "journal/JournalReplay.h"

#include "journal/JournalStore.h"

#include <algorithm>
#include <cmath>

TJournalReplay::TJournalReplay(TJournalStore &store, TJournalFilter filter, double speed,
                               TClock clock)
    : m_store(store), m_filter(std::move(filter)), m_speed(speed), m_clock(std::move(clock))
{}

bool TJournalReplay::Fill()
{
    if (m_next < m_page.size())
        return true;
    if (m_exhausted)
        return false;
    m_page = m_store.OldestToReplay(m_filter, m_lastId, PageSize);
    m_next = 0;
    // A short page is the last. With exactly 8000 records, a third, empty read finds the end.
    m_exhausted = m_page.size() < std::size_t(PageSize);
    if (!m_page.empty())
        m_lastId = m_page.back().Id;
    return !m_page.empty();
}

std::optional<std::chrono::microseconds> TJournalReplay::Advance(const TDeliver &deliver)
{
    using namespace std::chrono;
    if (!Fill()) {
        m_finished = true;
        return std::nullopt;
    }
    if (!m_started) {
        m_started = true;
        m_start = m_clock();
        m_originUs = m_page[m_next].ReceivedUs;
    }
    if (m_speed <= 0) {
        for (; m_next < m_page.size(); ++m_next) {
            m_replayedUs = m_page[m_next].ReceivedUs;
            deliver(m_page[m_next]);
        }
        // Looking ahead lets the call that delivers the last record also report the end.
        if (Fill())
            return microseconds(0);
        m_finished = true;
        return std::nullopt;
    }
    const double elapsedUs = double(duration_cast<microseconds>(m_clock() - m_start).count());
    // At most a page a call, as at speed 0: a caller that fell behind (its reader stalled) is
    // never handed everything that came due meanwhile at once.
    for (int delivered = 0; Fill(); ++delivered) {
        // Tested after Fill, so a replay ending on exactly a full page finishes in this call.
        if (delivered == PageSize)
            return microseconds(0);
        const TJournalRecord &record = m_page[m_next];
        // An alert received before the one ahead of it (the wall clock was set back) is due at
        // once.
        const double dueUs = double(record.ReceivedUs - m_originUs) / m_speed;
        // Rounded up: at speed 3 an alert 1 s after the origin is due at 333333.3 us, and a
        // fraction cut to 0 would tell the caller that more is due now.
        if (dueUs > elapsedUs)
            return microseconds(qint64(std::ceil(dueUs - elapsedUs)));
        m_replayedUs = record.ReceivedUs;
        ++m_next;
        deliver(record);
    }
    m_finished = true;
    return std::nullopt;
}

qint64 TJournalReplay::ClockUs() const
{
    using namespace std::chrono;
    if (!m_started || m_finished || m_speed <= 0)
        return m_replayedUs;
    const double elapsedUs = double(duration_cast<microseconds>(m_clock() - m_start).count());
    qint64 clockUs = m_originUs + qint64(elapsedUs * m_speed);
    if (m_next < m_page.size())
        clockUs = std::min(clockUs, m_page[m_next].ReceivedUs);
    // If the next alert was received earlier than the last one delivered, the limit above would
    // turn the clock back; this holds it at the last one.
    return std::max(clockUs, m_replayedUs);
}
