/*
 * Keeps in m_worst the longest lateness of a 16 ms timer: ticks 50 ms apart count as 34; the first
 * starts the clock.
 */
#include "StallProbe.h"

#include <algorithm>

namespace {
constexpr int IntervalMs = 16;
}

StallProbe::StallProbe()
{
    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(IntervalMs);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_clock.isValid())
            m_worst = std::max(m_worst, m_clock.restart() - IntervalMs);
        else
            m_clock.start();
    });
    m_timer.start();
}
