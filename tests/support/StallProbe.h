#pragma once

#include <QElapsedTimer>
#include <QTimer>

// The worst lateness of a 16 ms timer while it lives: how long the event loop was kept busy in
// one go.
class StallProbe
{
public:
    StallProbe();
    qint64 WorstMs() const { return m_worst; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_worst = 0;
};
