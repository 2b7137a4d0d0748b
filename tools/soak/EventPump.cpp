#include "EventPump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

// Short enough that a condition is noticed at once, long enough not to spin.
const std::chrono::milliseconds PollStep{1};

} // namespace

void RunEventsFor(std::chrono::milliseconds span)
{
    QEventLoop loop;
    QTimer::singleShot(span, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
    RunDeferredDeletions();
}

bool RunEventsUntil(const std::function<bool()> &done, std::chrono::milliseconds cap)
{
    const QDeadlineTimer deadline(cap);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        RunEventsFor(PollStep);
    }
    return true;
}

void RunDeferredDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
