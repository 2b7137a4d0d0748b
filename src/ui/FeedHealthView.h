#pragma once

#include "pravel/connection/FeedHealth.h"

#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class TOwnerDrawGrid;

// "14:30:26": a moment of the feed's health, in local time.
QString FeedHealthClock(std::chrono::system_clock::time_point moment);

// The colour of a state: green live, blue quiet (a slow market is no fault), amber while
// connecting or unanswered, red when disconnected or stopped.
QColor FeedHealthColor(TFeedState state);

// "Disconnected: refused, retry 3 since 14:30:26": the state in words and the time it began,
// as bytes from the network may be part of it (a stop's reason), whole.
QString FeedHealthWords(const TFeedHealthStatus &status);

// The feed's health in the main window: a coloured mark, the state in words and the time it
// began. It never asks for more width than it is given: the words are elided to fit, the whole
// text is its tooltip, and a click shows it in a window of its own.
class TFeedHealthIndicator : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFeedHealthIndicator)

public:
    explicit TFeedHealthIndicator(QWidget *parent = nullptr);

    void SetStatus(const TFeedHealthStatus &status);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Elide();

    QString m_words;
    QColor m_color;
};

// Lies over a grid's rows while they are stale: a hatch that leaves the rows readable. It takes
// no mouse input, so clicks still reach the grid. The words go on a line of their own
// (TStaleBanner), which covers no cell.
class TStaleRowsMark : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStaleRowsMark)

public:
    // A bluish grey that no grid colour blended with black can give.
    static constexpr QRgb HatchColor = 0xff7080a0;

    // Covers the grid's viewport below the header row, following its size.
    explicit TStaleRowsMark(TOwnerDrawGrid *grid);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void FollowViewport();

    TOwnerDrawGrid *m_grid;
};
